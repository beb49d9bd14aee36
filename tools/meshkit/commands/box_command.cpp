// meshkit box: writes the XYZ and LAM files of a structured box mesh through
// the program's own record layer, so that they are exactly what a run reads.
#include <string>

#include "base/failure_numbers.h"
#include "base/os_calls.h"
#include "commands/commands.h"
#include "files/box_mesh.h"
#include "mesh/lam_file.h"
#include "mesh/xyz_file.h"
#include "recio/open_unit.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit box BASE --cells NX NY NZ [options]\n"
    "\n"
    "Writes BASE.xyz and BASE.lam: a box cut into NX x NY x NZ hexahedra, nodes\n"
    "listed in the program's local order, the boundary faces as surface elements.\n"
    "Existing files are replaced. BASE.xyz or BASE.lam may stand for BASE.\n"
    "\n"
    "Options:\n"
    "  --cells NX NY NZ        cells along x, y and z (each at least 1; at most\n"
    "                          100000000 elements in all)\n"
    "  --size X0 X1 Y0 Y1 Z0 Z1\n"
    "                          extent of the box (default 0 1 0 1 0 1)\n"
    "  --zones RULE            zone codes: slab-x, slab-y, slab-z (equal slabs of\n"
    "                          cells along that axis, as many as cells up to 20;\n"
    "                          slab-x:K, slab-y:K, slab-z:K for K slabs, K from\n"
    "                          1 to 20), checker (zones 1 and 2 alternating) or\n"
    "                          one (all zone 1); default slab-z\n"
    "  --jitter F              move every inner node at random by up to F cells\n"
    "                          along each axis (0 <= F < 0.5; default 0)\n"
    "  --seed N                seed of the random moves (default 1)\n"
    "  -h, --help              show this help\n"
    "\n"
    "The zone value table holds 1, 2, ..., 20.\n";

// Also the upper limit of each single count, which keeps the cast to int32_t in BoxCommand within
// range.
constexpr int64_t kMostElements = 100000000;
// Both files are open at the same time, so the two unit numbers must differ.
constexpr int16_t kXyzUnit = 9;
constexpr int16_t kLamUnit = 10;
constexpr size_t kLongestName = 259;  // longer names would be cut by the opening

void ParseZones(Arguments& args, BoxSpec& spec) {
  const std::string_view text = TakeValue(args, "--zones");
  std::string_view rule = text;
  std::string_view count;
  // Splits at the first colon: "slab-y:3" gives the rule "slab-y" and the count "3". The full text
  // is kept for the messages and for telling "slab-y:" from "slab-y".
  if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
    rule = text.substr(0, colon);
    count = text.substr(colon + 1);
  }
  // Stays true for the three slab rules. The other two match only when there is no colon at all,
  // so "one:" and "checker:4" are both refused as unknown rules.
  bool slab = true;
  if (rule == "slab-x") {
    spec.rule = ZoneRule::SlabX;
  } else if (rule == "slab-y") {
    spec.rule = ZoneRule::SlabY;
  } else if (rule == "slab-z") {
    spec.rule = ZoneRule::SlabZ;
  } else if (rule == "checker" && count.empty() && text.size() == rule.size()) {
    spec.rule = ZoneRule::Checker;
    slab = false;
  } else if (rule == "one" && text.size() == rule.size()) {
    spec.rule = ZoneRule::One;
    slab = false;
  } else {
    UsageError(args.command, "unknown zone rule '" + std::string(text) +
                                 "' (slab-x, slab-y, slab-z, each with :K for K slabs, checker or one)");
  }
  if (slab && text.size() != rule.size()) {
    // At most two digits reach stoi, so it can neither throw nor overflow. An empty count, a sign
    // or a third digit gives k = 0, which the range test refuses together with a given 0 and with
    // 21 and above.
    const bool digits = !count.empty() && count.size() <= 2 &&
                        count.find_first_not_of("0123456789") == std::string_view::npos;
    const int k = digits ? std::stoi(std::string(count)) : 0;
    if (k < 1 || k > kZoneCount) {
      UsageError(args.command, "invalid slab count in '" + std::string(text) + "': 1 to 20 slabs");
    }
    spec.slabs = k;
  }
}

// Puts the failure numbers of the opening into words; a number not listed is shown as it is, so
// the message still says something.
std::string OpenFailureText(int number) {
  switch (number) {
    case kFailDevice: return "the name is a device";
    case kFailInvalidName: return "the name is invalid";
    case kFailAlreadyConnected: return "the file is already open";
    case kFailAccessDenied: return "access denied";
    case kFailNoSuchPath: return "no such directory";
    case kFailTooManyFiles: return "too many open files";
    case kFailNoMemory: return "out of memory";
    default: return "failure " + std::to_string(number);
  }
}

// The opening reports a directory as access denied; say what it is, before
// either file is created.
void RefuseDirectory(const std::string& name) {
  struct stat info;
  // A name that does not exist yet fails the stat and passes, as the opening is to create it.
  if (OsStat(name.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    InputError("cannot open " + name + ": it is a directory");
  }
}

void Open(int16_t unit, const std::string& name) {
  const int failure = OpenUnit(unit, name, "UNFORMATTED", true);
  if (failure != 0) {
    // InputError ends the process, so the units are closed first: when the LAM file fails to open,
    // the XYZ file is already open.
    CloseAllUnits();
    InputError("cannot open " + name + ": " + OpenFailureText(failure));
  }
}

// These are the words ParseZones reads, so the closing line repeats the rule as it can be typed
// again. The slab names must go on ending in their axis letter, which RuleText reads.
const char* RuleName(ZoneRule rule) {
  switch (rule) {
    case ZoneRule::SlabX: return "slab-x";
    case ZoneRule::SlabY: return "slab-y";
    case ZoneRule::SlabZ: return "slab-z";
    case ZoneRule::Checker: return "checker";
    case ZoneRule::One: return "one";
  }
  return "";
}

// The zone rule as given, "slab-y:3" with a number of slabs, and the slabs
// left empty where the axis has fewer cells than slabs.
std::string RuleText(const BoxSpec& spec) {
  std::string text = RuleName(spec.rule);
  if (spec.slabs == 0) return text;
  // A number of slabs comes with a slab rule only, whose name ends in its axis.
  const char axis = text.back();
  const int32_t cells = spec.cells[axis - 'x'];
  text += ':';
  text += std::to_string(spec.slabs);
  // With 2 cells along y and slab-y:3 the text becomes "slab-y:3 (2 cells along y: 3 slabs, 1 of
  // them empty)".
  if (cells < spec.slabs) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) of "literal" + std::string.
    text += " (";
    text += std::to_string(cells);
    text += cells == 1 ? " cell along " : " cells along ";
    text += axis;
    text += ": ";
    text += std::to_string(spec.slabs);
    text += " slabs, ";
    text += std::to_string(spec.slabs - cells);
    text += " of them empty)";
  }
  return text;
}

}  // namespace

// Collects the options in a BoxSpec, checks the base name, builds the mesh in memory and only then
// opens the two files, so wrong usage leaves existing files as they were.
int BoxCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  BoxSpec spec;
  std::string base;
  bool haveBase = false, haveCells = false;
  while (!AtEnd(args)) {
    if (TakePlainArgument(args, base, haveBase)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--cells") {
      // Checks the number of words before the first is read, so a short list is reported as a
      // whole and not as one missing value.
      NeedValues(args, option, 3, "NX NY NZ");
      for (int a = 0; a < 3; ++a)
        spec.cells[a] = static_cast<int32_t>(TakeInteger(args, option, 1, kMostElements));
      haveCells = true;
    } else if (option == "--size") {
      NeedValues(args, option, 6, "X0 X1 Y0 Y1 Z0 Z1");
      for (int a = 0; a < 3; ++a) {
        spec.low[a] = TakeReal(args, option);
        spec.high[a] = TakeReal(args, option);
        // Equal limits are refused too, since a box without thickness would have elements without
        // volume.
        if (!(spec.low[a] < spec.high[a])) {
          UsageError(args.command, "--size: each lower limit must lie below its upper limit");
        }
      }
    } else if (option == "--zones") {
      ParseZones(args, spec);
    } else if (option == "--jitter") {
      spec.jitter = TakeReal(args, option);
      // Below half a cell two neighbouring nodes cannot pass each other along an axis: with cells
      // 1 wide and F = 0.4, nodes at 1 and 2 reach 1.4 and 1.6 at most. At 0.5 they could meet.
      if (!(spec.jitter >= 0.0 && spec.jitter < 0.5)) {
        UsageError(args.command, "--jitter: a fraction of a cell from 0 to below 0.5 is needed");
      }
    } else if (option == "--seed") {
      spec.seed = TakeUnsigned(args, option);
    } else {
      UnknownOption(args, option);
    }
  }
  if (!haveBase) UsageError(args.command, "missing the base name BASE");
  if (!haveCells) UsageError(args.command, "missing --cells NX NY NZ");
  // The extension comes off before the checks, so they judge the name that is used: ".xyz" turns
  // out empty and is refused.
  base = MeshBase(base);
  // The opening trims blanks and cuts long names; refuse what it would change.
  if (base.empty() || base.front() == ' ' || base.back() == ' ' || base.size() + 4 > kLongestName) {
    UsageError(args.command, "the base name must be 1 to 255 characters without blanks at either end");
  }
  const int64_t elements = int64_t{spec.cells[0]} * spec.cells[1] * spec.cells[2];
  if (spec.cells[1] > kMostElements / spec.cells[0] || elements > kMostElements) {
    UsageError(args.command, "--cells: at most 100000000 elements in all");
  }

  const Mesh mesh = BuildBoxMesh(spec);
  const std::string xyzName = base + ".xyz";
  const std::string lamName = base + ".lam";
  // Both names are looked at before the first opening; otherwise a directory in the place of
  // BASE.lam would be found only after BASE.xyz had been replaced.
  RefuseDirectory(xyzName);
  RefuseDirectory(lamName);
  Open(kXyzUnit, xyzName);
  Open(kLamUnit, lamName);
  // A failed write ends the process through the record layer with its report.
  WriteXyz(kXyzUnit, mesh);
  WriteLam(kLamUnit, mesh, BoxZoneValues());
  // The units are closed before the line below says that the files were written.
  CloseAllUnits();

  // The node count comes from the mesh, while the cells along each axis come from the spec. A box
  // of 2 x 2 x 2 cells has 27 nodes, 8 elements and 24 boundary faces.
  Print("wrote " + xyzName + " and " + lamName + ": " + std::to_string(mesh.nz) + " nodes, " +
        std::to_string(mesh.kel) + " elements (" + std::to_string(spec.cells[0]) + " x " +
        std::to_string(spec.cells[1]) + " x " + std::to_string(spec.cells[2]) + "), " +
        std::to_string(mesh.kels) + " surface elements, zones " + RuleText(spec) + "\n");
  return kExitDone;
}
