// meshkit audit: how far the zones of a target mesh are from the truth, the
// zone of the prototype element that holds each target element's centroid.
#include <cstdio>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "commands/commands.h"
#include "files/mesh_pair.h"
#include "files/zone_names.h"
#include "launch/picture_call.h"
#include "tool_output.h"
#include "truth/truth_locator.h"
#include "truth/zone_judgement.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit audit PROTO TARGET [--json FILE] [--picture FILE.png] [--boxes a.txt]\n"
    "\n"
    "Compares the zones in TARGET.lam (as fill or anything else wrote them)\n"
    "with the truth: the zone of the prototype element that holds each target\n"
    "element's centroid (centroids and volumes as fill computes them). Prints\n"
    "the share of target elements and of target volume whose zone agrees, the\n"
    "elements and volume whose centroid lies outside the prototype, and the\n"
    "misplaced elements and volume by true zone and given zone (true zone 0:\n"
    "outside the prototype; given zone 11: left unmatched by fill). Volumes\n"
    "count by their absolute value.\n"
    "\n"
    "Options:\n"
    "  --json FILE         write the figures as JSON: cells, volume, agree_cells and\n"
    "                      agree_volume (fractions), outside_cells, outside_volume,\n"
    "                      misplaced ({\"T->G\": volume}), misplaced_cells ({\"T->G\": n})\n"
    "  --picture FILE.png  draw the target, misplaced elements coloured by the zone\n"
    "                      they should have, the rest faint\n"
    "  --boxes FILE        outline the boxes of a configuration file in the picture\n"
    "  -h, --help          show this help\n"
    "\n"
    "Exit status: 0 when it ran, whatever the agreement; 1 bad input; 2 wrong usage.\n";

std::string PairKey(int t, int g) { return std::to_string(t) + "->" + std::to_string(g + 1); }

// A misplaced line's zones by name, where the meshes keep names: the true
// zone's from the prototype, the given zone's from the target.
std::string NamesText(const ZoneNames& prototype, const ZoneNames& target, int t, int g) {
  const std::string& trueName = t > 0 ? prototype[static_cast<size_t>(t - 1)] : std::string();
  const std::string& givenName = target[static_cast<size_t>(g)];
  if (trueName.empty() && givenName.empty()) return "";
  const auto shown = [](const std::string& name, int zone) {
    return !name.empty() ? name : zone == 0 ? std::string("outside") : "ZONE" + std::to_string(zone);
  };
  return "  (" + shown(trueName, t) + " -> " + shown(givenName, g + 1) + ")";
}

std::string Report(const MeshPair& pair, const ZoneJudgement& j) {
  const ZoneNames prototypeNames = ReadZoneNames(pair.prototypeBase),
                  targetNames = ReadZoneNames(pair.targetBase);
  std::string out = "audit of " + pair.targetBase + ".lam against " + pair.prototypeBase + "\n";
  out += "cells " + std::to_string(j.cells) + ", volume " + Formatted(j.volume, "%.9g") + "\n";
  out += "agree: " + std::to_string(j.agreeCells) + " cells (" +
         Percent(static_cast<double>(j.agreeCells), static_cast<double>(j.cells)) + "), volume " +
         Formatted(j.agreeVolume, "%.9g") + " (" + Percent(j.agreeVolume, j.volume) + ")\n";
  out += "outside the prototype: " + std::to_string(j.outsideCells) + " cells, volume " +
         Formatted(j.outsideVolume, "%.9g") + "\n";
  out += "misplaced (true zone -> given zone):\n";
  out += "  true  given       cells          volume  share of volume\n";
  bool any = false;
  for (int t = 0; t < kTrueZones; ++t) {
    for (int g = 0; g < kZoneCount; ++g) {
      if (j.misplacedCells[t][g] == 0) continue;
      any = true;
      char line[160];
      std::snprintf(line, sizeof line, "  %4d  %5d  %10lld  %14.9g  %s", t, g + 1,
                    static_cast<long long>(j.misplacedCells[t][g]), j.misplacedVolume[t][g],
                    Percent(j.misplacedVolume[t][g], j.volume).c_str());
      out += line + NamesText(prototypeNames, targetNames, t, g) + "\n";
    }
  }
  if (!any) out += "  none\n";
  return out;
}

std::string Json(const MeshPair& pair, const ZoneJudgement& j) {
  const auto fraction = [](double part, double whole) { return whole > 0.0 ? part / whole : 0.0; };
  std::string out = "{\n";
  out += "  \"prototype\": \"" + pair.prototypeBase + "\",\n";
  out += "  \"target\": \"" + pair.targetBase + "\",\n";
  out += "  \"cells\": " + std::to_string(j.cells) + ",\n";
  out += "  \"volume\": " + NumberText(j.volume) + ",\n";
  out += "  \"agree_cells\": " +
         NumberText(fraction(static_cast<double>(j.agreeCells), static_cast<double>(j.cells))) + ",\n";
  out += "  \"agree_volume\": " + NumberText(fraction(j.agreeVolume, j.volume)) + ",\n";
  out += "  \"agree_cell_count\": " + std::to_string(j.agreeCells) + ",\n";
  out += "  \"outside_cells\": " + std::to_string(j.outsideCells) + ",\n";
  out += "  \"outside_volume\": " + NumberText(j.outsideVolume) + ",\n";
  std::string volumes, cells;
  for (int t = 0; t < kTrueZones; ++t) {
    for (int g = 0; g < kZoneCount; ++g) {
      if (j.misplacedCells[t][g] == 0) continue;
      const std::string sep = volumes.empty() ? "" : ", ";
      volumes += sep + "\"" + PairKey(t, g) + "\": " + NumberText(j.misplacedVolume[t][g]);
      cells += sep + "\"" + PairKey(t, g) + "\": " + std::to_string(j.misplacedCells[t][g]);
    }
  }
  out += "  \"misplaced\": {" + volumes + "},\n";
  out += "  \"misplaced_cells\": {" + cells + "}\n";
  out += "}\n";
  return out;
}

}  // namespace

int AuditCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::vector<std::string> bases;
  std::string json, picture, boxes;
  while (!AtEnd(args)) {
    if (TakeMeshPair(args, bases)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--json") {
      json = TakeValue(args, option);
    } else if (option == "--picture") {
      picture = TakeValue(args, option);
    } else if (option == "--boxes") {
      boxes = TakeValue(args, option);
    } else {
      UnknownOption(args, option);
    }
  }
  NeedMeshPair(args, bases);
  if (!boxes.empty() && picture.empty()) UsageError(args.command, "--boxes belongs to --picture");
  if (!picture.empty()) CheckPictureName(picture, {".png", ".jpg", ".jpeg"});

  MeshPair pair;
  LoadMeshPair(bases[0], bases[1], true, pair);
  const std::vector<int16_t> truth =
      TrueZones(LocateTargetCentroids(pair.prototype, pair.target), pair.prototype);
  const ZoneJudgement judgement = JudgeZones(truth, pair.target.zone.data(), pair.volume);

  Print(Report(pair, judgement));
  if (!json.empty()) {
    const std::string error = WriteWholeFile(json, Json(pair, judgement));
    if (!error.empty()) InputError("cannot write " + error);
  }
  if (!picture.empty()) {
    DrawAudit(pair.prototypeBase, pair.targetBase, truth, pair.target.zone, picture, boxes);
  }
  return kExitDone;
}
