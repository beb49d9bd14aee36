// meshkit tune: the tolerances that bring fill's box rule closest to the
// truth, found box after box over a sweep, with fill's own rule run in process.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "commands/commands.h"
#include "files/mesh_pair.h"
#include "files/program_files.h"
#include "launch/picture_call.h"
#include "tool_output.h"
#include "transfer/zone_transfer.h"
#include "truth/box_matches.h"
#include "truth/truth_locator.h"
#include "truth/zone_judgement.h"

namespace {

// Searches, box by box, for the tolerances that leave the least target volume misplaced or not
// defined, then prints, writes or plots the result. The truth and the matches of the file's boxes
// are computed once. While a box is tried, `before` holds what the earlier boxes matched at their
// chosen tolerances, and `suffix` what the later ones match at the file's, so a trial reruns only
// its own box. Boxes must be handled in order, because each choice is laid into `before` for the
// next. The finished table is run once more as a whole, and the closing agreement comes from that
// run.
constexpr std::string_view kHelp =
    "Usage: meshkit tune PROTO TARGET --boxes a.txt [--write FILE] [--plot FILE.png]\n"
    "\n"
    "Runs fill's box rule in process (the same code, the same result) over a\n"
    "sweep of tolerances for each box of a.txt, box after box, and measures\n"
    "each setting against the truth (the zone of the prototype element that\n"
    "holds each target centroid): the misplaced volume (elements given a wrong\n"
    "zone) and the not-defined volume (elements no box matched whose true zone\n"
    "is not 11). The sweep scales the file's DX, DY, DZ by 0.1 to 10 on a\n"
    "logarithmic grid (13 steps); an axis whose tolerance is 0 is swept over\n"
    "the prototype's mean element size on that axis times the same factors.\n"
    "Each box keeps the setting with the least misplaced plus not-defined\n"
    "volume (on a tie, the one nearest the file's), and the boxes after it keep\n"
    "the file's settings while it is swept; later boxes overwrite earlier ones'\n"
    "matches, as in fill. Then DX, DY and DZ are swept apart, one after the\n"
    "other over the same factors, the others held; a setting is taken only\n"
    "where it lowers that volume, and its rows (scale 'DY 2.154': DY alone\n"
    "times 2.154) are printed only then: at most 49 runs of the rule per box.\n"
    "A box fill matches nothing in (a lower limit not below its upper one, a\n"
    "tolerance below 0) is not swept: it keeps the file's setting, and a line\n"
    "above the table says so ('box 3: XMIN above XMAX, fill matches nothing in\n"
    "it'), as does a line for a KZON of 0.\n"
    "\n"
    "Options:\n"
    "  --boxes FILE      the configuration file whose boxes are tuned (required)\n"
    "  --write FILE      write a configuration file fill reads: the same boxes with\n"
    "                    the chosen tolerances, a comment above the group saying what\n"
    "                    each setting gave (and the lines about boxes fill matches\n"
    "                    nothing in)\n"
    "  --plot FILE.png   plot misplaced and not-defined volume against the tolerance,\n"
    "                    one curve per box, the chosen points marked, a star where\n"
    "                    the axes swept apart won (matplotlib)\n"
    "  -h, --help        show this help\n";

constexpr int kSteps = 13;       // scale 10^((s - 6) / 6), s = 0..12
constexpr int kFileSetting = 6;  // scale 1
constexpr double kStepsPerDecade = 6.0;

// Step 0 gives 0.1, step 8 gives 10^(2/6) = 2.154 and step 12 gives 10. Step 6 gives exactly 1,
// which lets a non-zero tolerance come back unchanged from Scaled.
double ScaleOf(int s) { return std::pow(10.0, (s - kFileSetting) / kStepsPerDecade); }

// One try of a box: the tolerances used and how the whole target fares with them, other boxes
// included. The two volumes added together are what the sweep minimises; the cell count is only
// reported.
struct Setting {
  float dx = 0.0f, dy = 0.0f, dz = 0.0f;
  double misplaced = 0.0;   // volume given a wrong zone
  double notDefined = 0.0;  // volume no box matched whose true zone is not 11
  int64_t agreeCells = 0;
};

// Combines box results in fill's order: a later box's match overwrites.
void Overlay(const std::vector<int16_t>& later, std::vector<int16_t>& into) {
  // Zone 0 means that no box matched, so it must not erase an earlier match. With into = 2, 2, 0
  // and later = 0, 5, 0 the result is 2, 5, 0. `later` must be at least as long as `into`.
  for (size_t i = 0; i < into.size(); ++i) {
    if (later[i] != 0) into[i] = later[i];
  }
}

// Judges a box as part of the full table without building the combined zones. The layers are asked
// from the last box backwards, which gives the same winner as overwriting from the first box
// onwards. A null `after` stands for no later boxes.
void Measure(const std::vector<int16_t>& before, const std::vector<int16_t>& box,
             const std::vector<int16_t>* after, const std::vector<int16_t>& truth,
             const HugePageVector<double>& volume, Setting& setting) {
  setting.misplaced = 0.0;
  setting.notDefined = 0.0;
  setting.agreeCells = 0;
  for (size_t i = 0; i < truth.size(); ++i) {
    int16_t zone = after != nullptr ? (*after)[i] : int16_t{0};
    // With after 0, box 3 and before 2 the element gets zone 3; with after 4 it gets 4, whatever
    // this box does.
    if (zone == 0) zone = box[i];
    if (zone == 0) zone = before[i];
    // The magnitude is used so that elements of negative volume add to the wrong volume instead of
    // cancelling other errors.
    const double v = std::fabs(volume[i]);
    if (zone == 0) {
      // An unmatched element is right when its true zone is the not-defined one, so it counts as
      // agreement and adds no volume.
      if (truth[i] == kStartZone) {
        ++setting.agreeCells;
      } else {
        setting.notDefined += v;
      }
    } else if (zone == truth[i]) {
      ++setting.agreeCells;
    } else {
      setting.misplaced += v;
    }
  }
}

// The prototype's mean element extent on each axis.
void ElementSizes(const Mesh& mesh, double size[3]) {
  double sum[3] = {0.0, 0.0, 0.0};
  for (int32_t e = 0; e < mesh.kel; ++e) {
    const int32_t* nodes = &mesh.elemNodes[static_cast<size_t>(e) * kNodesPerElement];
    // Node numbers count from 1 and the coordinate arrays from 0. The first node seeds both
    // limits, so the loop can start at the second.
    const size_t first = static_cast<size_t>(nodes[0] - 1);
    double lo[3] = {mesh.x[first], mesh.y[first], mesh.z[first]};
    double hi[3] = {lo[0], lo[1], lo[2]};
    for (int m = 1; m < kNodesPerElement; ++m) {
      const size_t n = static_cast<size_t>(nodes[m] - 1);
      const double p[3] = {mesh.x[n], mesh.y[n], mesh.z[n]};
      for (int c = 0; c < 3; ++c) {
        lo[c] = std::min(lo[c], p[c]);
        hi[c] = std::max(hi[c], p[c]);
      }
    }
    for (int c = 0; c < 3; ++c) sum[c] += hi[c] - lo[c];
  }
  // The mean of the bounding-box extents. An empty mesh gives 0 rather than a division by zero.
  for (int c = 0; c < 3; ++c) size[c] = mesh.kel > 0 ? sum[c] / mesh.kel : 0.0;
}

// The tolerance of one sweep setting, kept within single precision (a huge
// tolerance in the file times 10 would otherwise become infinite).
float Scaled(float fileValue, double elementSize, double scale) {
  // A zero tolerance stays zero under scaling, so the element size takes its place: with size 0.5
  // the sweep runs from 0.05 to 5, and step 6 tries 0.5, not 0.
  const double base = fileValue != 0.0f ? static_cast<double>(fileValue) : elementSize;
  // The clamp is done in double, before the narrowing: 1e38 times 10 is 1e39, beyond single
  // precision, and becomes the largest finite float.
  const double limit = std::numeric_limits<float>::max();
  return static_cast<float>(std::clamp(base * scale, -limit, limit));
}

// A real as the configuration reader reads it back to exactly `value`: the
// shortest text when it does, else the 17 digits of its exact double value.
std::string ConfigReal(float value) {
  std::string shortest = NumberText(value);
  // The text is parsed as a double and then narrowed, because rounding twice can end on a
  // neighbouring float. Comparing after both steps shows whether the short text survives them.
  const double wide = std::strtod(shortest.c_str(), nullptr);
  if (static_cast<float>(wide) == value) return shortest;
  return Formatted(static_cast<double>(value), "%.17g");
}

std::string ConfigList(const char* name, const float* values, int count) {
  std::string line = std::string(" ") + name + "=";
  for (int k = 0; k < count; ++k) {
    if (k > 0) line += ',';
    line += ConfigReal(values[k]);
  }
  return line + "\n";
}

// Names in the comment must not hold the bytes that start a group.
std::string Plain(std::string text) {
  for (char& c : text) {
    // A line break has to go too: the rest of the name would otherwise land on a line without the
    // leading "!" and no longer be part of the comment.
    if (c == '&' || c == '$' || c == '\n' || c == '\r') c = '?';
  }
  return text;
}

}  // namespace

// Loads the boxes and meshes, measures the file's own table, sweeps the boxes in order, then
// judges the chosen table and hands it to the outputs asked for. The printed table is kept as
// text, since the written file repeats it as comments.
int TuneCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::vector<std::string> bases;
  std::string boxesName, write, plot;
  while (!AtEnd(args)) {
    if (TakeMeshPair(args, bases)) continue;
    const std::string_view option = TakeWord(args);
    if (option == "--boxes") {
      boxesName = TakeValue(args, option);
    } else if (option == "--write") {
      write = TakeValue(args, option);
    } else if (option == "--plot") {
      plot = TakeValue(args, option);
    } else {
      UnknownOption(args, option);
    }
  }
  NeedMeshPair(args, bases);
  if (boxesName.empty()) UsageError(args.command, "missing --boxes a.txt");
  if (!plot.empty()) CheckPictureName(plot, {".png"});

  BoxTable boxes;
  LoadBoxes(boxesName, boxes);
  MeshPair pair;
  LoadMeshPair(bases[0], bases[1], false, pair);
  const std::vector<int16_t> truth =
      TrueZones(LocateTargetCentroids(pair.prototype, pair.target), pair.prototype);
  double elementSize[3];
  ElementSizes(pair.prototype, elementSize);
  const RulePrototype rule = PrepareRulePrototype(pair.prototype);

  // KZON comes from the file and may be out of range. The clamp keeps the vectors' sizes valid and
  // the box numbers within the table.
  const int boxCount = std::clamp(boxes.KZON, 0, kMaxBoxes);
  const size_t kel = truth.size();
  // Uses magnitudes, as Measure does, so that subtracting the agreeing volume at the end leaves
  // the misplaced and not-defined volume.
  const double totalVolume = [&] {
    double sum = 0.0;
    for (const double v : pair.volume) sum += std::fabs(v);
    return sum;
  }();

  // Each box at the file's setting, and the overlay of boxes k..KZON (at k - 1)
  // as fill leaves it: of the boxes that match an element, the last decides.
  std::vector<std::vector<int16_t>> fileMatches(static_cast<size_t>(boxCount));
  for (int k = 0; k < boxCount; ++k) {
    BoxMatches(BoxOf(boxes, k + 1), rule, pair.target, pair.targetPass, fileMatches[static_cast<size_t>(k)]);
  }
  // One entry more than there are boxes: the last stays all zeros, so the final box has something
  // to be overlaid with, and suffix[0] exists even without boxes.
  std::vector<std::vector<int16_t>> suffix(static_cast<size_t>(boxCount) + 1, std::vector<int16_t>(kel, 0));
  for (int k = boxCount - 1; k >= 0; --k) {
    // Going backwards, each entry starts from its own box and is then overwritten by the finished
    // entry after it. With three boxes, suffix[1] holds box 2 overlaid by box 3.
    suffix[static_cast<size_t>(k)] = fileMatches[static_cast<size_t>(k)];
    Overlay(suffix[static_cast<size_t>(k) + 1], suffix[static_cast<size_t>(k)]);
  }
  const std::vector<int16_t> none(kel, 0);
  Setting asFile;
  // suffix[0] already combines all boxes at the file's settings, so it goes in as a single box
  // with nothing before or after it.
  Measure(none, suffix[0], nullptr, truth, pair.volume, asFile);

  // Per box: the joint sweep (the file's setting alone for a box fill matches
  // nothing in), and the rows of the sweep of each axis apart, kept only where
  // one of them wins.
  std::vector<std::vector<Setting>> sweep(static_cast<size_t>(boxCount));
  std::vector<std::vector<Setting>> apart(static_cast<size_t>(boxCount));
  std::vector<int> chosen(static_cast<size_t>(boxCount), kFileSetting);
  // -1 means the joint sweep's choice stands; otherwise this is an index into that box's rows in
  // `apart`.
  std::vector<int> chosenApart(static_cast<size_t>(boxCount), -1);
  // Starts as a copy, so the limits, and the tolerances of boxes that are not swept, stay as the
  // file has them.
  BoxTable tuned = boxes;
  std::vector<int16_t> before(kel, 0);
  std::vector<int16_t> matches;
  const std::vector<std::string> notes = BoxTableNotes(boxes);
  std::string table;
  for (const std::string& note : notes) table += note + "\n";
  table +=
      "box  scale        DX            DY            DZ            misplaced      not defined    agree\n";
  const auto row = [&](int k, const std::string& scale, const Setting& setting, const char* mark) {
    char line[240];
    std::snprintf(line, sizeof line, "%3d  %-11s  %-12s  %-12s  %-12s  %-13.6g  %-13.6g  %s%s\n", k + 1,
                  scale.c_str(), NumberText(setting.dx).c_str(), NumberText(setting.dy).c_str(),
                  NumberText(setting.dz).c_str(), setting.misplaced, setting.notDefined,
                  Percent(static_cast<double>(setting.agreeCells), static_cast<double>(kel)).c_str(), mark);
    table += line;
  };
  for (int k = 0; k < boxCount; ++k) {
    const ZoneBox box = BoxOf(boxes, k + 1);
    // The later boxes at the file's settings. They do not change while this box is swept, so one
    // overlay serves all its trials.
    const std::vector<int16_t>* after = k + 1 < boxCount ? &suffix[static_cast<size_t>(k) + 1] : nullptr;
    std::vector<Setting>& rows = sweep[static_cast<size_t>(k)];
    int& pick = chosen[static_cast<size_t>(k)];
    std::vector<int16_t> best;
    // Gives the setting of the given steps on each axis, measured.
    const auto measure = [&](const int steps[3], Setting& setting) {
      ZoneBox trial = box;
      trial.dx = setting.dx = Scaled(box.dx, elementSize[0], ScaleOf(steps[0]));
      trial.dy = setting.dy = Scaled(box.dy, elementSize[1], ScaleOf(steps[1]));
      trial.dz = setting.dz = Scaled(box.dz, elementSize[2], ScaleOf(steps[2]));
      // All three tolerances equal to the file's means the matches are already known, which saves
      // a run of the rule. A trial of a single axis can land here too.
      const bool asInFile = trial.dx == box.dx && trial.dy == box.dy && trial.dz == box.dz;
      if (asInFile) {
        matches = fileMatches[static_cast<size_t>(k)];
      } else {
        BoxMatches(trial, rule, pair.target, pair.targetPass, matches);
      }
      Measure(before, matches, after, truth, pair.volume, setting);
    };
    const auto wrongOf = [](const Setting& setting) { return setting.misplaced + setting.notDefined; };
    if (MatchesNothing(box)) {
      // Nothing to tune: the file's setting, as fill will use it.
      rows.resize(1);
      rows[0].dx = box.dx, rows[0].dy = box.dy, rows[0].dz = box.dz;
      Measure(before, fileMatches[static_cast<size_t>(k)], after, truth, pair.volume, rows[0]);
      // There is only one row here, so the choice must be index 0 instead of the default step 6;
      // the plot data carries this index.
      pick = 0;
      row(k, "1", rows[0], "  <- kept, fill matches nothing in it");
      // Skipping the rest is enough: `tuned` already holds the file's tolerances, and a box that
      // matches nothing adds nothing to `before`.
      continue;
    }
    rows.resize(kSteps);
    for (int s = 0; s < kSteps; ++s) {
      const int steps[3] = {s, s, s};
      measure(steps, rows[static_cast<size_t>(s)]);
      const double wrong = wrongOf(rows[static_cast<size_t>(s)]);
      const double heldWrong = wrongOf(rows[static_cast<size_t>(pick)]);
      const bool nearer = std::abs(s - kFileSetting) < std::abs(pick - kFileSetting);
      // Step 0 must be taken unconditionally: `pick` starts at 6, whose row is not measured yet
      // and would pass for a perfect 0. On equal volumes the step nearer to 6 wins, so 4, 5, 6 and
      // 7 tied give 6. With only 5 and 7 tied, 5 stays because it came first.
      if (s == 0 || wrong < heldWrong || (wrong == heldWrong && nearer)) {
        pick = s;
        best = matches;
      }
    }
    Setting held = rows[static_cast<size_t>(pick)];
    // Each axis apart in turn, x, y, z, over the same factors of its own
    // tolerance, the others held at the best so far; a setting is taken only
    // when it lowers the misplaced plus not-defined volume. At most 3 x 12
    // more runs of the rule for the box, none where nothing is wrong.
    std::vector<Setting>& other = apart[static_cast<size_t>(k)];
    std::vector<std::string> labels;
    int steps[3] = {pick, pick, pick};
    static constexpr const char* kAxes[3] = {"DX", "DY", "DZ"};
    for (int axis = 0; axis < 3 && wrongOf(held) > 0.0; ++axis) {
      // Remembers the step this axis came in with. That combination is the held one and already
      // measured, so it is skipped even after a better step has been found on this axis.
      const int fixed = steps[axis];
      for (int s = 0; s < kSteps; ++s) {
        if (s == fixed) continue;
        int trial[3] = {steps[0], steps[1], steps[2]};
        // The other two axes come from `steps`, so a gain on DX is already in force while DY and
        // DZ are swept.
        trial[axis] = s;
        Setting setting;
        measure(trial, setting);
        other.push_back(setting);
        labels.push_back(std::string(kAxes[axis]) + " " + Formatted(ScaleOf(s), "%.4g"));
        // Strictly lower, so ties keep the held setting. Later wins overwrite the index, which
        // therefore ends at the last and best row.
        if (wrongOf(setting) < wrongOf(held)) {
          held = setting;
          steps[axis] = s;
          chosenApart[static_cast<size_t>(k)] = static_cast<int>(other.size()) - 1;
          best = matches;
        }
      }
    }
    const bool apartWins = chosenApart[static_cast<size_t>(k)] >= 0;
    // Rows that won nothing are dropped from both the table and `apart`. `labels` keeps its
    // entries, but the print loop is bounded by `other`.
    if (!apartWins) other.clear();
    // Only now are the box's zones final. Laying them into `before` any earlier would make the
    // later trials of this box compete with its own matches.
    Overlay(best, before);
    tuned.DX[k] = held.dx;
    tuned.DY[k] = held.dy;
    tuned.DZ[k] = held.dz;
    for (int s = 0; s < kSteps; ++s) {
      row(k, Formatted(ScaleOf(s), "%.4g"), rows[static_cast<size_t>(s)],
          s == pick && !apartWins ? "  <- chosen" : "");
    }
    for (size_t r = 0; r < other.size(); ++r) {
      row(k, labels[r], other[r],
          static_cast<int>(r) == chosenApart[static_cast<size_t>(k)] ? "  <- chosen" : "");
    }
  }

  // The chosen table, run whole as fill runs it, judged as meshkit audit judges.
  RunBoxRule(tuned, pair.prototype, pair.target, pair.targetPass);
  // The run above leaves its zones in pair.target, which this reads, so the two must stay in this
  // order.
  const ZoneJudgement result = JudgeZones(truth, pair.target.zone.data(), pair.volume);
  std::string out = table;
  out += "with the file's tolerances: agree " +
         Percent(static_cast<double>(asFile.agreeCells), static_cast<double>(kel)) +
         " of cells, misplaced volume " + Formatted(asFile.misplaced, "%.6g") + ", not defined " +
         Formatted(asFile.notDefined, "%.6g") + "\n";
  out += "with the chosen tolerances: agree " +
         Percent(static_cast<double>(result.agreeCells), static_cast<double>(result.cells)) + " of cells (" +
         std::to_string(result.agreeCells) + "), " + Percent(result.agreeVolume, result.volume) +
         " of volume; misplaced and not-defined volume " +
         Formatted(totalVolume - result.agreeVolume, "%.6g") + "\n";
  Print(out);

  if (!write.empty()) {
    std::string text = "! meshkit tune " + Plain(pair.prototypeBase) + " " + Plain(pair.targetBase) +
                       " --boxes " + Plain(boxesName) + "\n";
    // Every setting of the sweep, the table tune printed, one comment line each.
    size_t from = 0;
    // Each pass takes the text up to the next line break, and `from` moves just past it. The table
    // ends with a break, so its last line is included.
    for (size_t to = table.find('\n'); to != std::string::npos; from = to + 1, to = table.find('\n', from)) {
      text += "! " + table.substr(from, to - from) + "\n";
    }
    text +=
        "! agreement: " + Percent(static_cast<double>(result.agreeCells), static_cast<double>(result.cells)) +
        " of cells, " + Percent(result.agreeVolume, result.volume) + " of volume\n";
    text += "&MESH KZON=" + std::to_string(boxes.KZON) + "\n";
    // At least one value is listed even with no boxes, so that no name in the group is left
    // without a value.
    const int listed = std::max(boxCount, 1);
    text += ConfigList("XMIN", tuned.XMIN, listed) + ConfigList("XMAX", tuned.XMAX, listed);
    text += ConfigList("YMIN", tuned.YMIN, listed) + ConfigList("YMAX", tuned.YMAX, listed);
    text += ConfigList("ZMIN", tuned.ZMIN, listed) + ConfigList("ZMAX", tuned.ZMAX, listed);
    text += ConfigList("DX", tuned.DX, listed) + ConfigList("DY", tuned.DY, listed) +
            ConfigList("DZ", tuned.DZ, listed);
    text += " /\n";
    const std::string error = WriteWholeFile(write, text);
    if (!error.empty()) InputError("cannot write " + error);
    // The file must give fill exactly the table tune ran.
    BoxTable back;
    LoadBoxes(write, back);
    // The comparison is exact, float against float, and covers limits as well as tolerances: a
    // value that changed in the text would make the rule match differently from the run reported
    // above.
    for (int k = 0; k < boxCount; ++k) {
      const ZoneBox a = BoxOf(tuned, k + 1), b = BoxOf(back, k + 1);
      if (a.dx != b.dx || a.dy != b.dy || a.dz != b.dz || a.xmin != b.xmin || a.xmax != b.xmax ||
          a.ymin != b.ymin || a.ymax != b.ymax || a.zmin != b.zmin || a.zmax != b.zmax) {
        InputError(write + " does not read back to the tolerances tune chose (box " + std::to_string(k + 1) +
                   ")");
      }
    }
    Print("wrote " + write + "\n");
  }
  if (!plot.empty()) {
    // The JSON is put together by hand: per box, parallel arrays of DX, misplaced and not-defined
    // volume from the joint sweep. A box that was not swept gives arrays of one entry.
    std::string json = "{\"boxes\": [";
    for (int k = 0; k < boxCount; ++k) {
      std::string dx, misplaced, notDefined;
      const std::vector<Setting>& rows = sweep[static_cast<size_t>(k)];
      for (size_t s = 0; s < rows.size(); ++s) {
        const Setting& setting = rows[s];
        const std::string sep = s == 0 ? "" : ", ";
        dx += sep + NumberText(setting.dx);
        misplaced += sep + NumberText(setting.misplaced);
        notDefined += sep + NumberText(setting.notDefined);
      }
      json += k == 0 ? "{\"box\": " : ", {\"box\": ";
      json += std::to_string(k + 1);
      json += ", \"dx\": [" + dx;
      json += "], \"misplaced\": [" + misplaced;
      json += "], \"not_defined\": [" + notDefined;
      const int picked = chosenApart[static_cast<size_t>(k)];
      // A joint choice is given as an index into those arrays. A winner from the separate axes is
      // not among them, so `chosen` is null and its values follow in their own object.
      if (picked < 0) {
        json += "], \"chosen\": " + std::to_string(chosen[static_cast<size_t>(k)]) + "}";
      } else {
        const Setting& setting = apart[static_cast<size_t>(k)][static_cast<size_t>(picked)];
        json += "], \"chosen\": null, \"apart\": {\"dx\": " + NumberText(setting.dx) +
                ", \"misplaced\": " + NumberText(setting.misplaced) +
                ", \"not_defined\": " + NumberText(setting.notDefined) + "}}";
      }
    }
    json += "], \"volume\": " + NumberText(totalVolume) + "}\n";
    DrawTunePlot(json, plot);
  }
  return kExitDone;
}
