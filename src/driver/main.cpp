#include "driver/fill.h"
#include "recio/fp_traps.h"
#include "textio/console_output.h"

int main() {
  InstallFloatingPointTraps();
  InitConsole();
  Fill();
}
