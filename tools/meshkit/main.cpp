// meshkit: a companion of fill for its mesh files: generate a box mesh, check
// a mesh before a run, list the records of a file, convert a mesh for viewing.
#include <signal.h>

#include <new>
#include <string>

#include "base/file_replacement.h"
#include "commands/commands.h"
#include "interruption.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kVersion = "meshkit 1.0\n";

constexpr std::string_view kHelpHead =
    "Usage: meshkit COMMAND [ARGUMENTS]\n"
    "\n"
    "Tools for the mesh files of fill (BASE.xyz and BASE.lam; either name may\n"
    "stand for BASE).\n"
    "\n"
    "Commands:\n";

constexpr std::string_view kHelpTail =
    "\n"
    "Options:\n"
    "  -h, --help                  show this help ('meshkit COMMAND --help' for one command)\n"
    "  --version                   show the version\n"
    "\n"
    "Exit status: 0 done, 1 bad input or a file that cannot be read or written,\n"
    "2 wrong usage, 130 interrupted (Ctrl-C).\n";

// The list of commands: each usage, then its summary from column 30, on the
// same line where the usage leaves room, else on the next.
std::string CommandList() {
  constexpr size_t kSummaryColumn = 30;
  const std::string indent(kSummaryColumn, ' ');
  std::string text;
  for (const Command& command : kCommands) {
    std::string line = "  ";
    line += command.usage;
    if (line.size() < kSummaryColumn) {
      line.resize(kSummaryColumn, ' ');
    } else {
      text += line + "\n";
      line = indent;
    }
    std::string_view summary = command.summary;
    for (size_t end = summary.find('\n');; end = summary.find('\n')) {
      text += line;
      text += summary.substr(0, end);
      text += "\n";
      if (end == std::string_view::npos) break;
      summary.remove_prefix(end + 1);
      line = indent;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  EndOnInterrupt();
  if (argc < 2) UsageError("", "missing a command");
  const std::string_view first = argv[1];
  const bool helpOrVersion = first == "--help" || first == "-h" || first == "--version";
  if (helpOrVersion && argc > 2) UsageError("", "unexpected argument '" + std::string(argv[2]) + "'");
  if (first == "--help" || first == "-h") {
    Print(std::string(kHelpHead) + CommandList() + std::string(kHelpTail));
    return kExitDone;
  }
  if (first == "--version") {
    Print(kVersion);
    return kExitDone;
  }
  // A file grown past the file-size limit is a failed write, reported in one
  // line with the old content whole, not a death by SIGXFSZ; hidden new files
  // carry the program's own name.
  signal(SIGXFSZ, SIG_IGN);
  SetHiddenNameTag("meshkit");
  for (const Command& command : kCommands) {
    if (command.name != first) continue;
    NameInterruptedCommand(command.name);
    Arguments args;
    args.command = command.name;
    for (int i = 2; i < argc; ++i) args.words.emplace_back(argv[i]);
    try {
      return command.run(args);
    } catch (const std::bad_alloc&) {
      InputError("not enough memory");
    }
  }
  if (first.size() > 1 && first[0] == '-') UsageError("", "unknown option '" + std::string(first) + "'");
  UsageError("", "unknown command '" + std::string(first) + "'");
}
