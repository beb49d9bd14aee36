#include <signal.h>

#include <new>
#include <string_view>

#include "base/fp_traps.h"
#include "base/run_failure.h"
#include "driver/command_line.h"
#include "driver/fill.h"
#include "textio/console_sink.h"

int main(int argc, char** argv) {
  // The arguments are handled before anything else: --help, --version and a
  // wrong argument end here, with no file opened or created.
  if (argc > 1) return CommandLine(argc, argv);
  // A file grown past the file-size limit is a failed write with its numbered
  // report and the old content whole, not a death by SIGXFSZ.
  signal(SIGXFSZ, SIG_IGN);
  InstallFloatingPointTraps();
  InitConsole();
  // An allocation that fails anywhere in the run (on a worker thread too, whose
  // failure comes back here) ends it like any other fault: a numbered report,
  // the closing (the target keeps its old content), exit status 1.
  try {
    Fill();
  } catch (const std::bad_alloc&) {
    NoMemoryFailure();
  }
}
