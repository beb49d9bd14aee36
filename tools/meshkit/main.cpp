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

constexpr std::string_view kHelp =
    "Usage: meshkit COMMAND [ARGUMENTS]\n"
    "\n"
    "Tools for the mesh files of fill (BASE.xyz and BASE.lam; either name may\n"
    "stand for BASE).\n"
    "\n"
    "Commands:\n"
    "  box BASE --cells NX NY NZ   write a structured box mesh\n"
    "  info BASE                   check a mesh: counts, volumes, zones, problems\n"
    "  dump FILE                   list the records of a segmented record file\n"
    "  vtu BASE [-o FILE]          write the mesh as a VTK .vtu file\n"
    "  boxes FILE                  list the boxes of a configuration file (a.txt)\n"
    "  import FILE BASE            read a mesh file of another format (Gmsh, Abaqus,\n"
    "                              Exodus, VTK, ...) into BASE.xyz and BASE.lam\n"
    "  export BASE FILE            write the mesh in the format of FILE's extension\n"
    "  picture BASE... -o FILE.png draw meshes coloured by zone\n"
    "  compare OLD NEW             zones of two LAM files of one mesh, side by side\n"
    "  audit PROTO TARGET          judge the zones of TARGET.lam against the truth\n"
    "                              (the prototype element holding each centroid)\n"
    "  transfer PROTO TARGET --rule contain|nearest\n"
    "                              write TARGET.lam by containment or nearest centroid\n"
    "  tune PROTO TARGET --boxes a.txt\n"
    "                              find the tolerances that bring fill closest to the truth\n"
    "  volumes                     element volumes of a mesh on standard input\n"
    "                              (used by import and export)\n"
    "\n"
    "Options:\n"
    "  -h, --help                  show this help ('meshkit COMMAND --help' for one command)\n"
    "  --version                   show the version\n"
    "\n"
    "Exit status: 0 done, 1 bad input or a file that cannot be read or written,\n"
    "2 wrong usage, 130 interrupted (Ctrl-C).\n";

struct Command {
  std::string_view name;
  int (*run)(Arguments&);
};

constexpr Command kCommands[] = {
    {"box", BoxCommand},        {"info", InfoCommand},         {"dump", DumpCommand},
    {"vtu", VtuCommand},        {"boxes", BoxesCommand},       {"import", ImportCommand},
    {"export", ExportCommand},  {"picture", PictureCommand},   {"compare", CompareCommand},
    {"audit", AuditCommand},    {"transfer", TransferCommand}, {"tune", TuneCommand},
    {"volumes", VolumesCommand}};

}  // namespace

int main(int argc, char** argv) {
  EndOnInterrupt();
  if (argc < 2) UsageError("", "missing a command");
  const std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    Print(kHelp);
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
