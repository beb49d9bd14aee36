#include <string_view>

#include "driver/command_line.h"
#include "driver/fill.h"
#include "recio/console_sink.h"
#include "recio/fp_traps.h"

int main(int argc, char** argv) {
  // The arguments are settled before anything else: --help, --version and a
  // wrong argument end here, with no file opened or created.
  if (argc > 1) return CommandLine(argc, argv);
  InstallFloatingPointTraps();
  InitConsole();
  Fill();
}
