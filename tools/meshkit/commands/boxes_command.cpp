// meshkit boxes: the box table of a configuration file, read by the program's
// own reader, one box to a line, for scripts that draw or check the boxes.
#include <string>

#include "base/fp_traps.h"
#include "base/whole_file.h"
#include "commands/commands.h"
#include "recio/records.h"
#include "textio/config_reader.h"
#include "tool_output.h"
#include "truth/box_matches.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit boxes FILE\n"
    "\n"
    "Reads the group MESH of a configuration file (a.txt) as fill reads it and\n"
    "prints 'KZON n', then one line per box in use: its number, XMIN XMAX YMIN\n"
    "YMAX ZMIN ZMAX and DX DY DZ. A fault in the group ends with fill's own\n"
    "report on standard error and exit status 1 (so does a KZON below 0 or\n"
    "above 20, failure F6806). A box fill reads but matches nothing in (a lower\n"
    "limit not below its upper one, a tolerance below 0), and a KZON of 0, are\n"
    "listed as fill reads them, with a line each on standard error saying what\n"
    "fill does with them ('meshkit: a.txt: box 3: XMIN above XMAX, fill matches\n"
    "nothing in it'); the exit status stays 0.\n";

}  // namespace

int BoxesCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::string name;
  bool haveName = false;
  while (!AtEnd(args)) {
    if (TakePlainArgument(args, name, haveName)) continue;
    UnknownOption(args, TakeWord(args));
  }
  if (!haveName) UsageError(args.command, "missing the file name FILE");
  const WholeFile file = ReadWholeFile(name);
  if (!file.ok) InputError("cannot read " + file.error);

  // Read as fill reads a.txt: the last line ends, and past it comes the end-of-file failure.
  TextInMemory text{file.bytes, name};
  BoxTable boxes;
  InstallFloatingPointTraps();
  ReadMeshGroupFrom([&] { return NextTextByte(text); }, name, boxes);
  DisableFloatingPointTraps();

  std::string out = "KZON " + std::to_string(boxes.KZON) + "\n";
  for (int k = 1; k <= boxes.KZON && k <= kMaxBoxes; ++k) {
    const ZoneBox b = BoxOf(boxes, k);
    out += std::to_string(k);
    for (const float v : {b.xmin, b.xmax, b.ymin, b.ymax, b.zmin, b.zmax, b.dx, b.dy, b.dz}) {
      out += ' ';
      out += NumberText(v);
    }
    out += "\n";
  }
  Print(out);
  for (const std::string& note : BoxTableNotes(boxes)) {
    std::string line = name;
    line += ": ";
    line += note;
    PrintError(line);
  }
  return kExitDone;
}
