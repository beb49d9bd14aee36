// meshkit transfer: zones carried over by containment or by the nearest
// centroid instead of fill's box rule, written as fill writes a target LAM file.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "commands/overlap_transfer.h"
#include "files/mesh_pair.h"
#include "files/program_files.h"
#include "geometry/element_volume.h"
#include "tool_output.h"
#include "transfer/zone_transfer.h"
#include "truth/nearest_centroid.h"
#include "truth/truth_locator.h"

namespace {

// Gives target elements a zone by one of three rules and reports the outcome. The overlap rule
// fills `largest`, a zone per element; containment and the nearest-centroid search fill `source`,
// a prototype element index counted from 0. Elements that need a nearest centroid are gathered in
// one list, searched together and, under a distance limit, partly dropped again. One loop then
// turns both arrays into the target's zones. That loop must finish before the LAM file, the
// fractions file and the volume table are made, because they are formed from those zones.
constexpr std::string_view kHelp =
    "Usage: meshkit transfer PROTO TARGET --rule contain|nearest|overlap [options]\n"
    "\n"
    "Gives every element of TARGET a zone from the prototype PROTO and writes\n"
    "TARGET.lam as fill writes it (the zone codes, then the prototype's zone\n"
    "value table twice), replacing the old file in one step. Centroids and\n"
    "volumes are fill's own.\n"
    "\n"
    "Rules:\n"
    "  contain   the zone of the prototype element that holds the element's\n"
    "            centroid; a centroid outside the prototype gets zone 11 (not\n"
    "            defined), or with --outside nearest the zone of the nearest\n"
    "            prototype centroid\n"
    "  nearest   the zone of the prototype element whose centroid is nearest\n"
    "            (Euclidean distance in double; ties to the lowest number)\n"
    "  overlap   the zone that holds the largest share of the element's volume\n"
    "            (ties, within 1e-12 of the volume, to the lowest zone), by the\n"
    "            volumes the elements' polyhedral forms share (each face cut\n"
    "            into four triangles through its centre, each element into 24\n"
    "            tetrahedra through its centre); an element that shares no\n"
    "            volume with the prototype, or whose form is flat, follows\n"
    "            --outside as under contain. Also prints the balance per zone\n"
    "            and the mixed elements (largest share below 0.99)\n"
    "\n"
    "Prints the replace and not-defined counts and the target's zone volumes\n"
    "(fill's sums).\n"
    "\n"
    "Options:\n"
    "  --rule contain|nearest|overlap\n"
    "                              the rule (required)\n"
    "  --outside nearest|undefined what an element outside the prototype gets under\n"
    "                              contain and overlap (default undefined: zone 11)\n"
    "  --max-distance D            with --outside nearest: zone 11 where the nearest\n"
    "                              prototype centroid is farther than D\n"
    "  --fractions FILE.vtu        overlap: also write the target with the cell\n"
    "                              arrays zone, volume and fraction_Z, the share of\n"
    "                              each element's volume in prototype zone Z\n"
    "                              (fraction_0: outside the prototype)\n"
    "  -h, --help                  show this help\n";

// Takes back the nearest centroid of the elements `which` where it lies
// farther than `distance` from the element's centroid.
void DropFarther(const MeshPair& pair, double distance, const std::vector<int32_t>& which,
                 std::vector<int32_t>& source) {
  const Mesh& p = pair.prototype;
  const Mesh& t = pair.target;
  for (const int32_t e : which) {
    const size_t i = static_cast<size_t>(e);
    // A negative source means there is no prototype element to measure against, so it must be
    // skipped before it is used as an index.
    if (source[i] < 0) continue;
    const size_t j = static_cast<size_t>(source[i]);
    const double dx = static_cast<double>(t.xc[i]) - static_cast<double>(p.xc[j]);
    const double dy = static_cast<double>(t.yc[i]) - static_cast<double>(p.yc[j]);
    const double dz = static_cast<double>(t.zc[i]) - static_cast<double>(p.zc[j]);
    // Squares are compared, so no root is needed. The test is strict: with a distance of 5 and
    // offsets 3, 4, 0, 25 > 25 is false and the centroid is kept. A dropped element goes back to
    // -1, which the zone loop counts as not defined.
    if ((dx * dx + dy * dy) + dz * dz > distance * distance) source[i] = -1;
  }
}

}  // namespace

// Reads the options, checks them together, finds a zone or a source element by the rule, then
// writes the files and prints the report. The report is gathered in `out` and printed last, so a
// failed write leaves no "wrote" line behind.
int TransferCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::vector<std::string> bases;
  std::string rule, outside = "undefined", fractions;
  // Below zero stands for "not given". Zero itself is a valid limit: it keeps a nearest centroid
  // only where the squared distance comes out as 0.
  double maxDistance = -1.0;
  while (!AtEnd(args)) {
    if (TakeMeshPair(args, bases)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--rule") {
      rule = TakeValue(args, option);
      if (rule != "contain" && rule != "nearest" && rule != "overlap") {
        UsageError(args.command,
                   "invalid value '" + rule + "' for --rule: contain, nearest or overlap is needed");
      }
    } else if (option == "--outside") {
      outside = TakeValue(args, option);
      if (outside != "nearest" && outside != "undefined") {
        UsageError(args.command,
                   "invalid value '" + outside + "' for --outside: nearest or undefined is needed");
      }
    } else if (option == "--max-distance") {
      maxDistance = TakeReal(args, option);
      if (maxDistance < 0.0)
        UsageError(args.command, "invalid value for --max-distance: 0 or more is needed");
    } else if (option == "--fractions") {
      fractions = TakeValue(args, option);
    } else {
      UnknownOption(args, option);
    }
  }
  NeedMeshPair(args, bases);
  if (rule.empty()) UsageError(args.command, "missing --rule contain|nearest|overlap");
  // Combinations are checked after the loop, so the options may come in any order. Under the
  // nearest rule the limit is refused even beside --outside nearest.
  if (maxDistance >= 0.0 && (rule == "nearest" || outside != "nearest")) {
    UsageError(args.command, "--max-distance goes with --outside nearest");
  }
  if (!fractions.empty() && rule != "overlap")
    UsageError(args.command, "--fractions goes with --rule overlap");
  // The fractions file's place is checked before TARGET.lam is replaced, so
  // that a place that cannot take it leaves the target as it was.
  if (!fractions.empty()) NeedWritablePlace(fractions);

  MeshPair pair;
  LoadMeshPair(bases[0], bases[1], false, pair);
  // A negative count becomes 0 here, because converting it to size_t for the arrays below would
  // ask for an enormous size.
  const int32_t kel = pair.target.kel > 0 ? pair.target.kel : 0;
  // Starting at -1 matters under overlap: elements that are not sent to the nearest search keep it
  // and reach the not-defined branch unless they have a share.
  std::vector<int32_t> source(static_cast<size_t>(kel), -1);
  std::vector<int32_t> nearestWanted;
  OverlapTable overlaps;
  std::vector<int16_t> largest;
  if (rule == "overlap") {
    overlaps = OverlapZoneVolumes(pair.prototype, pair.target);
    largest = LargestShares(overlaps);
    if (outside == "nearest") {
      for (int32_t e = 0; e < kel; ++e) {
        // A largest share of 0 marks an element without a zone from the volumes, so it alone is
        // sent to the nearest-centroid search.
        if (largest[static_cast<size_t>(e)] == 0) nearestWanted.push_back(e);
      }
    }
  } else if (rule == "contain") {
    const HugePageVector<int32_t> holders = LocateTargetCentroids(pair.prototype, pair.target);
    source.assign(holders.begin(), holders.end());
    if (outside == "nearest") {
      for (int32_t e = 0; e < kel; ++e) {
        if (source[static_cast<size_t>(e)] < 0) nearestWanted.push_back(e);
      }
    }
  } else {
    // Under the nearest rule the whole target is listed, so the search and the zone loop below
    // serve all three rules without a separate path.
    nearestWanted.resize(static_cast<size_t>(kel));
    for (int32_t e = 0; e < kel; ++e) nearestWanted[static_cast<size_t>(e)] = e;
  }
  // The grid is built only when some element needs it. Both calls work on the same list, so the
  // distance limit cannot take back a source that containment found.
  if (!nearestWanted.empty()) {
    const CentroidGrid grid = BuildCentroidGrid(pair.prototype);
    NearestCentroids(grid, pair.prototype, pair.target, nearestWanted, source);
    if (maxDistance >= 0.0) DropFarther(pair, maxDistance, nearestWanted, source);
  }

  int64_t replaced = 0;
  int64_t notDefined = 0;
  double notDefinedVolume = 0.0;
  // Every element starts as not defined. The last branch of the loop therefore only counts and
  // leaves the zone alone.
  pair.target.zone.assign(static_cast<size_t>(kel), kStartZone);
  for (int32_t e = 0; e < kel; ++e) {
    const int32_t j = source[static_cast<size_t>(e)];
    // `largest` is empty except under overlap, so the emptiness test must come before the index.
    // An element with a zone of its own takes it directly; one with 0 falls through to a nearest
    // source, if it has one.
    if (!largest.empty() && largest[static_cast<size_t>(e)] > 0) {
      pair.target.zone[static_cast<size_t>(e)] = largest[static_cast<size_t>(e)];
      ++replaced;
    } else if (j >= 0) {
      pair.target.zone[static_cast<size_t>(e)] = pair.prototype.zone[static_cast<size_t>(j)];
      ++replaced;
    } else {
      ++notDefined;
      // Elements are numbered from 1 in this call, while the arrays here count from 0, hence e +
      // 1. Each element passes through one branch, so replaced plus not defined equals the element
      // count.
      notDefinedVolume += static_cast<double>(PassElementVolume(pair.target, pair.targetPass, e + 1));
    }
  }
  WriteTargetLam(pair.targetBase, pair.target, pair.zoneValues);
  if (!fractions.empty()) {
    // Needs the finished zones in pair.target as well as the overlap table, so it cannot move
    // above the zone loop.
    const std::string error = WriteFractions(fractions, pair, overlaps);
    if (!error.empty()) InputError("cannot write " + error);
  }

  ZoneVolumeTable table;
  const VolumeSummary summary = ZoneVolumes(pair.target, pair.targetPass, table);
  std::string out = "wrote " + pair.targetBase + ".lam (rule " + rule +
                    (rule != "nearest" ? ", outside " + outside : std::string()) + ")\n";
  if (!fractions.empty()) out += "wrote " + fractions + "\n";
  if (rule == "overlap") {
    out +=
        "clipped " + std::to_string(overlaps.clipped) + " elements near a zone boundary of the prototype\n";
  }
  out += "replace " + std::to_string(replaced) + "\n";
  out +=
      "not defined " + std::to_string(notDefined) + ", volume " + Formatted(notDefinedVolume, "%.9g") + "\n";
  out += "Vsumm " + NumberText(summary.Vsumm) + "\n";
  out += "zone  volume\n";
  // The sums are stored from 0 and zones are numbered from 1: sum[10] is printed as zone 11.
  for (int z = 0; z < kZoneCount; ++z) {
    char line[80];
    std::snprintf(line, sizeof line, "%4d  %s\n", z + 1, NumberText(table.sum[z]).c_str());
    out += line;
  }
  if (rule == "overlap") {
    out += BalanceText(overlaps, pair.target.zone);
    for (const std::string& line : ShapeWarnings(overlaps)) PrintError(line);
  }
  Print(out);
  return kExitDone;
}
