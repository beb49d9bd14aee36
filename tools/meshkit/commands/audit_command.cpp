// meshkit audit: how far the zones of a target mesh are from the truth, the
// zone of the prototype element that holds each target element's centroid.
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "commands/commands.h"
#include "files/audit_json.h"
#include "files/mesh_pair.h"
#include "files/program_files.h"
#include "files/vtu_file.h"
#include "files/zone_names.h"
#include "launch/picture_call.h"
#include "tool_output.h"
#include "truth/audit_figures.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit audit PROTO TARGET [--by centroid|overlap] [--min-agree F] [--detail]\n"
    "                     [--json FILE] [--cells FILE.vtu] [--picture FILE.png] [--boxes a.txt]\n"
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
    "  --by centroid|overlap  the measure (default centroid, as above); overlap:\n"
    "                      the volume each element shares with each prototype\n"
    "                      zone (the polyhedral forms of transfer --rule overlap)\n"
    "                      counts, right in its given zone, misplaced from any\n"
    "                      other; an element's true zone is that of its largest\n"
    "                      share. Implies --detail\n"
    "  --detail            also print the agreement within the prototype, each\n"
    "                      zone's precision and recall, and the centroids two\n"
    "                      prototype elements hold\n"
    "  --min-agree F       a gate: exit status 3, with one line, when the share of\n"
    "                      the volume within the prototype that agrees (by the\n"
    "                      measure) is below F (0 to 1; by more than 1e-12, the\n"
    "                      rounding of the volumes); not with --picture\n"
    "  --json FILE         write the figures as JSON: cells, volume, agree_cells and\n"
    "                      agree_volume (fractions), outside_cells, outside_volume,\n"
    "                      misplaced ({\"T->G\": volume}), misplaced_cells ({\"T->G\": n}),\n"
    "                      by, inside_cells, inside_volume, inside_agree_cells,\n"
    "                      inside_agree_volume, zones, face_centroids,\n"
    "                      folded_centroids, two_zone_centroids,\n"
    "                      inverted_prototype_elements\n"
    "  --cells FILE.vtu    write the target with the cell arrays given, true and\n"
    "                      status (0 agree, 1 misplaced, 2 outside, 3 ambiguous:\n"
    "                      by centroid, prototype elements of two zones hold it),\n"
    "                      and by overlap agree_fraction\n"
    "  --picture FILE.png  draw the target, misplaced elements coloured by the zone\n"
    "                      they should have, the rest faint\n"
    "  --boxes FILE        outline the boxes of a configuration file in the picture\n"
    "  -h, --help          show this help\n"
    "\n"
    "Every output's place is checked before the work, and nothing is written or\n"
    "printed when one cannot be written. Element numbers in messages count from\n"
    "1 (ParaView counts from 0).\n"
    "\n"
    "Exit status: 0 when it ran and passed any gate; 1 bad input; 2 wrong usage;\n"
    "3 below --min-agree.\n";

// Differs from 1 for bad input and 2 for wrong usage, so that a script can tell a poor result from
// a failed run; the help text names the same number.
constexpr int kExitBelowGate = 3;

// A misplaced line's zones by name, where the meshes keep names: the true
// zone's from the prototype, the given zone's from the target.
std::string NamesText(const ZoneNames& prototype, const ZoneNames& target, int t, int g) {
  // Zone t has its name at index t - 1, and t = 0 (outside the prototype) has none. The
  // conditional gives a temporary string, which the const reference keeps alive to the end of the
  // function.
  const std::string& trueName = t > 0 ? prototype[static_cast<size_t>(t - 1)] : std::string();
  // g already counts from 0 here, unlike t: g = 4 stands for zone 5, which is why the text below
  // shows g + 1.
  const std::string& givenName = target[static_cast<size_t>(g)];
  if (trueName.empty() && givenName.empty()) return "";
  // One name is enough for the note, and the other side then falls back to its number: with only
  // the given zone named "core", t = 0 shows "(outside -> core)" and t = 3 shows "(ZONE3 ->
  // core)".
  const auto shown = [](const std::string& name, int zone) {
    return !name.empty() ? name : zone == 0 ? std::string("outside") : "ZONE" + std::to_string(zone);
  };
  return "  (" + shown(trueName, t) + " -> " + shown(givenName, g + 1) + ")";
}

// Builds the whole report as one string and prints nothing itself, so AuditCommand can hold it
// back until the output files are written. The lines up to the misplaced table come with or
// without `detail`; the precision and recall table and the shared centroids need it.
std::string Report(const MeshPair& pair, const AuditFigures& f, bool detail) {
  const ZoneJudgement& j = f.whole;
  // The names are looked up by base name while the report is made; they are not part of the
  // figures, so the judgement does not depend on them.
  const ZoneNames prototypeNames = ReadZoneNames(pair.prototypeBase),
                  targetNames = ReadZoneNames(pair.targetBase);
  std::string out = "audit of " + pair.targetBase + ".lam against " + pair.prototypeBase;
  if (detail) out += f.by == AuditMeasure::Overlap ? " (by overlap volume)" : " (by centroid)";
  out += "\ncells " + std::to_string(j.cells) + ", volume " + Formatted(j.volume, "%.9g") + "\n";
  out += "agree: " + std::to_string(j.agreeCells) + " cells (" +
         Percent(static_cast<double>(j.agreeCells), static_cast<double>(j.cells)) + "), volume " +
         Formatted(j.agreeVolume, "%.9g") + " (" + Percent(j.agreeVolume, j.volume) + ")\n";
  if (detail) {
    // The agreeing cells are the same as above but are divided by the cells inside the prototype.
    // With 100 cells, 95 of them inside and 90 agreeing, the line above says 90% and this one
    // about 94.7%.
    out += "within the prototype: " + std::to_string(f.insideCells) + " cells, volume " +
           Formatted(f.insideVolume, "%.9g") + "; agree " +
           Percent(static_cast<double>(j.agreeCells), static_cast<double>(f.insideCells)) + " of cells, " +
           Percent(j.agreeVolume, f.insideVolume) + " of volume\n";
  }
  out += "outside the prototype: " + std::to_string(j.outsideCells) + " cells, volume " +
         Formatted(j.outsideVolume, "%.9g") + "\n";
  out += "misplaced (true zone -> given zone):\n";
  out += "  true  given       cells          volume  share of volume\n";
  bool any = false;
  // The two indices differ in base: row t is the true zone itself, with 0 for outside, while
  // column g is the given zone less 1.
  for (int t = 0; t < kTrueZones; ++t) {
    for (int g = 0; g < kZoneCount; ++g) {
      // Either figure alone keeps the row, so misplaced cells without volume are still listed, and
      // so is misplaced volume without a whole cell counted.
      if (j.misplacedCells[t][g] == 0 && j.misplacedVolume[t][g] == 0.0) continue;
      any = true;
      char line[160];
      std::snprintf(line, sizeof line, "  %4d  %5d  %10lld  %14.9g  %s", t, g + 1,
                    static_cast<long long>(j.misplacedCells[t][g]), j.misplacedVolume[t][g],
                    Percent(j.misplacedVolume[t][g], j.volume).c_str());
      out += line + NamesText(prototypeNames, targetNames, t, g) + "\n";
    }
  }
  if (!any) out += "  none\n";
  if (!detail) return out;
  out +=
      "per zone within the prototype (precision: the share of the given zone that is right;\n"
      "recall: the share of the true zone given it):\n";
  out +=
      "  zone  given cells   true cells  precision     recall    given volume     true volume  precision     "
      "recall\n";
  // Starts at 1 because 0 means outside the prototype, which has no precision or recall. Here the
  // index is the zone number for the given side too, unlike the columns of the misplaced table.
  for (int z = 1; z < kTrueZones; ++z) {
    const ZoneTally& t = f.zones[z];
    // A zone is left out only when neither mesh has cells or volume in it; one that is given but
    // never true stays, as its precision matters.
    if (t.givenCells == 0 && t.trueCells == 0 && t.givenVolume == 0.0 && t.trueVolume == 0.0) continue;
    const auto share = [](int64_t part, int64_t whole) {
      return Percent(static_cast<double>(part), static_cast<double>(whole));
    };
    char line[200];
    // Precision divides the agreeing part by what was given, recall by what is true. With 100
    // cells given, 160 true and 80 agreeing, precision is 80% and recall 50%. The cell shares come
    // first, then the volume shares.
    std::snprintf(line, sizeof line, "  %4d  %11lld  %11lld  %9s  %9s  %14.9g  %14.9g  %9s  %9s\n", z,
                  static_cast<long long>(t.givenCells), static_cast<long long>(t.trueCells),
                  share(t.agreeCells, t.givenCells).c_str(), share(t.agreeCells, t.trueCells).c_str(),
                  t.givenVolume, t.trueVolume, Percent(t.agreeVolume, t.givenVolume).c_str(),
                  Percent(t.agreeVolume, t.trueVolume).c_str());
    out += line;
  }
  out += "centroids two prototype elements hold: " + std::to_string(f.faceCentroids) +
         " on a face they share (within the face tolerance), " + std::to_string(f.foldedCentroids) +
         " inside overlapping elements (a folded prototype); " + std::to_string(f.twoZoneCentroids) +
         " of them between two zones\n";
  return out;
}

// The warnings on standard error: an inverted prototype element, meshes that
// do not overlap, centroids that two zones claim.
void Warn(const AuditFigures& f) {
  const ShapeCount& shapes = f.prototypeShapes;
  if (shapes.inverted > 0) {
    PrintError("warning: " + std::to_string(shapes.inverted) +
               " prototype elements are inverted (first: element " + std::to_string(shapes.firstInverted) +
               ", " + kCountingFromOne + "); each holds the body it encloses");
  }
  // Each measure has its own test of a missing overlap, by count here and by volume below. A
  // target without cells gives neither warning.
  if (f.whole.cells > 0 && f.by == AuditMeasure::Centroid && f.insideCells == 0) {
    PrintError("warning: the meshes do not overlap: no target centroid lies inside the prototype");
  }
  // The negated comparison lets a volume that is not a number warn as well as one of zero.
  if (f.whole.cells > 0 && f.by == AuditMeasure::Overlap && !(f.insideVolume > 0.0)) {
    PrintError("warning: the meshes do not overlap: no target element shares volume with the prototype");
  }
  if (f.twoZoneCentroids > 0) {
    PrintError("warning: " + std::to_string(f.twoZoneCentroids) +
               " target centroids lie where prototype elements of two zones hold them; each is judged by "
               "the lower-numbered element (see --detail, and status 3 of --cells)");
  }
}

// The target with the judgement's cell arrays, written with `together`.
std::string WriteCells(const std::string& name, const MeshPair& pair, const AuditFigures& f,
                       std::span<const FileContent> together) {
  // The true zones set the length; the volumes, given zones and statuses are read at the same
  // indices, so they must hold an entry for each target element as well.
  const size_t kel = f.trueZone.size();
  std::vector<VtuCellArray> arrays(4);
  arrays[0].name = "volume";
  arrays[1].name = "given";
  arrays[2].name = "true";
  arrays[3].name = "status";
  for (VtuCellArray& a : arrays) a.values.resize(kel);
  for (size_t e = 0; e < kel; ++e) {
    arrays[0].values[e] = pair.volume[e];
    arrays[1].values[e] = pair.target.zone[e];
    arrays[2].values[e] = f.trueZone[e];
    // The stored number goes out unchanged, so it has to keep to the codes 0 to 3 that the help
    // text lists.
    arrays[3].values[e] = static_cast<double>(f.status[e]);
  }
  // The fractions are added only for this measure, so a file made by centroid has four arrays and
  // one made by overlap has five.
  if (f.by == AuditMeasure::Overlap) {
    arrays.push_back({"agree_fraction", {f.agreeFraction.begin(), f.agreeFraction.end()}});
  }
  const std::vector<int32_t> zones(pair.target.zone.begin(), pair.target.zone.end());
  return WriteVtu(name, pair.target, zones, arrays, together);
}

}  // namespace

// Runs in a fixed order: read the words, check how the options fit together, check the output
// places, load and judge the meshes, write the files, print the report, and last draw or apply the
// gate. The steps that can refuse the command line come before the costly ones.
int AuditCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::vector<std::string> bases;
  std::string json, picture, boxes, cells;
  AuditMeasure by = AuditMeasure::Centroid;
  bool detail = false;
  // A negative share means that no gate was asked for. The option accepts only 0 to 1, so a given
  // 0 is still told apart from none.
  double minAgree = -1.0;
  while (!AtEnd(args)) {
    // The base names may stand before, between or after the options, which is why their number is
    // checked only after the loop.
    if (TakeMeshPair(args, bases)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--json") {
      json = TakeValue(args, option);
    } else if (option == "--picture") {
      picture = TakeValue(args, option);
    } else if (option == "--boxes") {
      boxes = TakeValue(args, option);
    } else if (option == "--cells") {
      cells = TakeValue(args, option);
    } else if (option == "--detail") {
      detail = true;
    } else if (option == "--by") {
      const std::string measure(TakeValue(args, option));
      if (measure != "centroid" && measure != "overlap") {
        UsageError(args.command, "invalid value '" + measure + "' for --by: centroid or overlap is needed");
      }
      by = measure == "overlap" ? AuditMeasure::Overlap : AuditMeasure::Centroid;
    } else if (option == "--min-agree") {
      minAgree = TakeReal(args, option);
      if (!(minAgree >= 0.0 && minAgree <= 1.0)) {
        UsageError(args.command, "invalid value for --min-agree: a fraction from 0 to 1 is needed");
      }
    } else {
      UnknownOption(args, option);
    }
  }
  NeedMeshPair(args, bases);
  if (!boxes.empty() && picture.empty()) UsageError(args.command, "--boxes belongs to --picture");
  if (!picture.empty()) CheckPictureName(picture, {".png", ".jpg", ".jpeg"});
  // The gate is tested after the drawing call below, so a run that ends with the drawing would
  // never give its exit status.
  if (!picture.empty() && minAgree >= 0.0) {
    UsageError(args.command, "--min-agree does not go with --picture (the drawing ends the run)");
  }
  // Set after the loop, so the order of --by and --detail on the command line makes no difference.
  if (by == AuditMeasure::Overlap) detail = true;
  for (const std::string& name : {json, cells, picture}) {
    if (!name.empty()) NeedWritablePlace(name);
  }

  MeshPair pair;
  LoadMeshPair(bases[0], bases[1], true, pair);
  // One set of figures feeds the JSON, the cell arrays, the report, the warnings, the drawing and
  // the gate, so they cannot disagree with each other.
  const AuditFigures figures = JudgeAudit(pair.prototype, pair.target, pair.volume, by);

  // The files go out together before the report; JSON on standard output
  // follows the report.
  const std::string jsonText = json.empty() ? "" : AuditJson(figures, pair.prototypeBase, pair.targetBase);
  // The name "-" stands for standard output and must not reach the file writer.
  const bool jsonToFile = !json.empty() && json != "-";
  const FileContent jsonFile{json, jsonText};
  // A span over the single object, of length 1 or 0: the writers below get the JSON file, or an
  // empty list when there is none to write.
  const std::span<const FileContent> together(&jsonFile, jsonToFile ? 1 : 0);
  std::string error;
  // With --cells the JSON goes along in the same call as the VTU file; without it the JSON is
  // written alone. Writing it in both places would do the work twice.
  if (!cells.empty()) {
    error = WriteCells(cells, pair, figures, together);
  } else if (jsonToFile) {
    error = WriteWholeFiles(together).reason;
  }
  // This comes before the report, so a failed write leaves no figures on standard output that look
  // like a finished run.
  if (!error.empty()) InputError("cannot write " + error);
  Print(Report(pair, figures, detail));
  if (json == "-") Print(jsonText);
  Warn(figures);
  // The drawing gets the true and given zones already judged, and comes after the report and
  // warnings because it ends the run.
  if (!picture.empty()) {
    DrawAudit(pair.prototypeBase, pair.targetBase, figures.trueZone, pair.target.zone, picture, boxes);
  }
  if (minAgree >= 0.0) {
    // The share is taken of the volume inside the prototype, not of the whole target: 45 agreeing
    // of 50 inside gives 0.9, which fails a gate of 0.95 even if the target is larger. With no
    // volume inside the share counts as 0, which avoids a division by zero and passes only a gate
    // of 0 or within the tie of it.
    const double agree = figures.insideVolume > 0.0 ? figures.whole.agreeVolume / figures.insideVolume : 0.0;
    // A shortfall within the tie of the overlap volumes is their rounding.
    if (agree < minAgree - kShareTie) {
      PrintError("agreement " + Formatted(agree, "%.6g") + " of the volume within the prototype (by " +
                 (by == AuditMeasure::Overlap ? "overlap" : "centroid") + ") is below --min-agree " +
                 Formatted(minAgree, "%g"));
      // By now the report and files are out, so a failed gate still leaves the figures to look at.
      return kExitBelowGate;
    }
  }
  return kExitDone;
}
