// meshkit transfer: zones carried over by containment or by the nearest
// centroid instead of fill's box rule, written as fill writes a target LAM file.
#include <cstdio>
#include <string>
#include <vector>

#include "commands/commands.h"
#include "files/mesh_pair.h"
#include "files/program_files.h"
#include "geometry/element_volume.h"
#include "tool_output.h"
#include "transfer/zone_transfer.h"
#include "truth/nearest_centroid.h"
#include "truth/truth_locator.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit transfer PROTO TARGET --rule contain|nearest [--outside nearest|undefined]\n"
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
    "\n"
    "Prints the replace and not-defined counts and the target's zone volumes\n"
    "(fill's sums).\n"
    "\n"
    "Options:\n"
    "  --rule contain|nearest      the rule (required)\n"
    "  --outside nearest|undefined what a centroid outside the prototype gets under\n"
    "                              contain (default undefined: zone 11)\n"
    "  -h, --help                  show this help\n";

}  // namespace

int TransferCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::vector<std::string> bases;
  std::string rule, outside = "undefined";
  while (!AtEnd(args)) {
    if (TakeMeshPair(args, bases)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--rule") {
      rule = TakeValue(args, option);
      if (rule != "contain" && rule != "nearest") {
        UsageError(args.command, "invalid value '" + rule + "' for --rule: contain or nearest is needed");
      }
    } else if (option == "--outside") {
      outside = TakeValue(args, option);
      if (outside != "nearest" && outside != "undefined") {
        UsageError(args.command,
                   "invalid value '" + outside + "' for --outside: nearest or undefined is needed");
      }
    } else {
      UnknownOption(args, option);
    }
  }
  NeedMeshPair(args, bases);
  if (rule.empty()) UsageError(args.command, "missing --rule contain|nearest");

  MeshPair pair;
  LoadMeshPair(bases[0], bases[1], false, pair);
  const int32_t kel = pair.target.kel > 0 ? pair.target.kel : 0;
  std::vector<int32_t> source(static_cast<size_t>(kel), -1);
  std::vector<int32_t> nearestWanted;
  if (rule == "contain") {
    const BulkVector<int32_t> holders = LocateTargetCentroids(pair.prototype, pair.target);
    source.assign(holders.begin(), holders.end());
    if (outside == "nearest") {
      for (int32_t e = 0; e < kel; ++e) {
        if (source[static_cast<size_t>(e)] < 0) nearestWanted.push_back(e);
      }
    }
  } else {
    nearestWanted.resize(static_cast<size_t>(kel));
    for (int32_t e = 0; e < kel; ++e) nearestWanted[static_cast<size_t>(e)] = e;
  }
  if (!nearestWanted.empty()) {
    const CentroidGrid grid = BuildCentroidGrid(pair.prototype);
    NearestCentroids(grid, pair.prototype, pair.target, nearestWanted, source);
  }

  int64_t replaced = 0;
  int64_t notDefined = 0;
  double notDefinedVolume = 0.0;
  pair.target.zone.assign(static_cast<size_t>(kel), kStartZone);
  for (int32_t e = 0; e < kel; ++e) {
    const int32_t j = source[static_cast<size_t>(e)];
    if (j >= 0) {
      pair.target.zone[static_cast<size_t>(e)] = pair.prototype.zone[static_cast<size_t>(j)];
      ++replaced;
    } else {
      ++notDefined;
      notDefinedVolume += static_cast<double>(PassElementVolume(pair.target, pair.targetPass, e + 1));
    }
  }
  WriteTargetLam(pair.targetBase, pair.target, pair.zoneValues);

  ZoneVolumeTable table;
  const VolumeSummary summary = ZoneVolumes(pair.target, pair.targetPass, table);
  std::string out = "wrote " + pair.targetBase + ".lam (rule " + rule +
                    (rule == "contain" ? ", outside " + outside : std::string()) + ")\n";
  out += "replace " + std::to_string(replaced) + "\n";
  out +=
      "not defined " + std::to_string(notDefined) + ", volume " + Formatted(notDefinedVolume, "%.9g") + "\n";
  out += "Vsumm " + NumberText(summary.Vsumm) + "\n";
  out += "zone  volume\n";
  for (int z = 0; z < kZoneCount; ++z) {
    char line[80];
    std::snprintf(line, sizeof line, "%4d  %s\n", z + 1, NumberText(table.sum[z]).c_str());
    out += line;
  }
  Print(out);
  return kExitDone;
}
