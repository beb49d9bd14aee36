/*
 * Answers a start with arguments in a single write: the help or version text goes to descriptor 1,
 * a usage complaint to descriptor 2, and the return value is the process's exit status.
 */
#include "driver/command_line.h"

#include <string>
#include <string_view>

#include "base/os_calls.h"

namespace {

// FILL_VERSION must expand to a string literal, since it is joined to its neighbours by literal
// concatenation.
constexpr std::string_view kVersion = "fill " FILL_VERSION "\n";

constexpr std::string_view kHelp =
    "Usage: fill\n"
    "       fill --help | --version\n"
    "\n"
    "Carries zone codes from a prototype mesh of 8-node hexahedra onto a target\n"
    "mesh of the same body, box by box, reports element volumes per zone and\n"
    "rewrites the target's zone file.\n"
    "\n"
    "A run takes no arguments. It reads the group MESH (the boxes) from a.txt in\n"
    "the working directory, then asks on the console for the base name of the\n"
    "prototype mesh (reads BASE.xyz and BASE.lam) and of the target mesh (reads\n"
    "BASE.xyz, rewrites BASE.lam), and waits for Enter at the end. The answers may\n"
    "come from a file, one per line, the last one empty:\n"
    "\n"
    "  printf 'prototype\\ntarget\\n\\n' > answers\n"
    "  fill < answers > run.log\n"
    "\n"
    "Options:\n"
    "  --help       show this help and exit\n"
    "  --version    show the version and exit\n"
    "\n"
    "Exit status: 0 after a normal run, 1 after a run-time failure or a mesh file\n"
    "that could not be opened, 2 for wrong usage.\n";

}  // namespace

int CommandLine(int argc, const char* const* argv) {
  // Read before argc is tested, so argc must be at least 2.
  const std::string_view first = argv[1];
  if (argc == 2 && (first == "--help" || first == "--version")) {
    return OsWriteAll(1, first == "--help" ? kHelp : kVersion) ? 0 : 1;
  }
  std::string line = "fill: ";
  // With `--help x` the option is known and the complaint names x as unexpected; with `x --help`
  // it names x as unknown.
  if (argc > 2 && (first == "--help" || first == "--version")) {
    line += "unexpected argument '" + std::string(argv[2]) + "'";
  } else {
    line += "unknown argument '" + std::string(first) + "'";
  }
  line += " (a run takes no arguments; try 'fill --help')\n";
  // The outcome is not looked at: the status is 2 even if this line cannot be written.
  OsWriteAll(2, line);
  return kExitUsage;
}
