// meshkit compare: two zone files of one mesh (say the target's LAM file
// before and after a run): elements and volume per zone in each, and the
// volume that moved from zone to zone, judged as audit judges a target
// against the truth, with the old zones for the truth and the volumes signed.
//
// The command line, the figures and the faults are those of the command as
// meshkit's Python half had it, to the byte: its command line is read as
// argparse reads one (python_style_arguments.h), its files strictly
// (files/strict_records.h), and its sums are grouped as numpy groups a sum.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/huge_pages.h"
#include "base/os_calls.h"
#include "commands/commands.h"
#include "files/strict_records.h"
#include "geometry/element_pass.h"
#include "mesh/mesh.h"
#include "python_style_arguments.h"
#include "python_text.h"
#include "tool_output.h"
#include "truth/stretches.h"
#include "truth/zone_judgement.h"

namespace {

const PythonStyleCommandLine& CommandLine() {
  static const PythonStyleCommandLine line = {
      "compare",
      "meshkit compare OLD NEW [--mesh BASE]",
      "OLD and NEW are zone files of the same mesh: OLD.lam and NEW.lam, each a base\n"
      "name or a .lam file. The mesh is OLD.xyz, or the one named by --mesh.",
      {"OLD", "NEW"},
      {{"--mesh", "BASE", "the mesh whose BASE.xyz the zone files belong to"}}};
  return line;
}

std::string LamName(const std::string& name) { return name.ends_with(".lam") ? name : name + ".lam"; }

// numpy's pairwise sum of a block: below 8 values one after another, up to
// 128 in eight interleaved sums joined as a tree, above that two halves, the
// first a multiple of 8 long.
double PairwiseSum(const double* v, size_t n) {
  if (n < 8) {
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i) sum += v[i];
    return sum;
  }
  if (n <= 128) {
    double r[8];
    for (size_t j = 0; j < 8; ++j) r[j] = v[j];
    size_t i = 8;
    for (; i < n - n % 8; i += 8) {
      for (size_t j = 0; j < 8; ++j) r[j] += v[i + j];
    }
    double sum = ((r[0] + r[1]) + (r[2] + r[3])) + ((r[4] + r[5]) + (r[6] + r[7]));
    for (; i < n; ++i) sum += v[i];
    return sum;
  }
  size_t half = n / 2;
  half -= half % 8;
  return PairwiseSum(v, half) + PairwiseSum(v + half, n - half);
}

// numpy's sum of doubles: from 0, block by block of its buffer's 8192 values.
double NumpySum(const std::vector<double>& values) {
  constexpr size_t kBlock = 8192;
  double sum = 0.0;
  for (size_t at = 0; at < values.size(); at += kBlock) {
    sum += PairwiseSum(values.data() + at, std::min(kBlock, values.size() - at));
  }
  return sum;
}

// Python's format(value, ".6g"): C's, but a not-a-number without a sign.
std::string Figure(double value) { return std::isnan(value) ? "nan" : Formatted(value, "%.6g"); }

// A title and the rows below it, each column right-aligned to its widest cell.
std::string Table(const std::string& title, const std::vector<std::vector<std::string>>& rows) {
  std::vector<size_t> widths(rows[0].size(), 0);
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  }
  std::string text = title + "\n";
  for (const auto& row : rows) {
    for (size_t c = 0; c < row.size(); ++c)
      text += "  " + std::string(widths[c] - row[c].size(), ' ') + row[c];
    text += "\n";
  }
  return text;
}

// The program's element volumes, widened to double.
HugePageVector<double> Volumes(const StrictMesh& mesh) {
  MeshView view;
  view.x = mesh.x.data();
  view.y = mesh.y.data();
  view.z = mesh.z.data();
  view.nodes = mesh.elements.data();
  std::vector<float> single(static_cast<size_t>(mesh.kel));
  ForStretches(mesh.kel, [&](int32_t first, int32_t last) {
    ViewElementVolumes(view, first, last, single.data() + first);
  });
  HugePageVector<double> volumes;
  ResizeOnHugePages(volumes, single.size());
  for (size_t e = 0; e < single.size(); ++e) volumes[e] = single[e];
  return volumes;
}

}  // namespace

int CompareCommand(Arguments& args) {
  const PythonStyleWords words = ReadPythonStyle(CommandLine(), args.words);
  const std::optional<std::string>& meshGiven = words.options[0];
  const std::string old = LamName(words.arguments[0]), now = LamName(words.arguments[1]);
  const std::string base = meshGiven ? MeshBase(*meshGiven) : old.substr(0, old.size() - 4);

  StrictMesh mesh;
  std::vector<int16_t> oldZones, newZones;
  std::string fault = ReadStrictXyz(base + ".xyz", mesh);
  if (fault.empty()) fault = ReadStrictZones(old, mesh.kel, oldZones);
  if (fault.empty()) fault = ReadStrictZones(now, mesh.kel, newZones);
  if (!fault.empty()) {
    struct stat info;
    if (!meshGiven && OsStat((base + ".xyz").c_str(), &info) != 0) fault += " (--mesh BASE names the mesh)";
    for (char& c : fault) c = c == '\n' ? ' ' : c;
    InputError(PythonErrorText(fault));
  }
  const HugePageVector<double> volume = Volumes(mesh);
  const auto elements = static_cast<size_t>(mesh.kel);

  // Per zone, the elements of each file and their volumes in element order.
  std::vector<double> oldVolumes[kZoneCount + 1], newVolumes[kZoneCount + 1];
  for (size_t e = 0; e < elements; ++e) {
    oldVolumes[oldZones[e]].push_back(volume[e]);
    newVolumes[newZones[e]].push_back(volume[e]);
  }
  std::vector<std::vector<std::string>> rows = {
      {"zone", "old elements", "old volume", "new elements", "new volume"}};
  for (int zone = 1; zone <= kZoneCount; ++zone) {
    if (oldVolumes[zone].empty() && newVolumes[zone].empty()) continue;
    rows.push_back({std::to_string(zone), std::to_string(oldVolumes[zone].size()),
                    Figure(NumpySum(oldVolumes[zone])), std::to_string(newVolumes[zone].size()),
                    Figure(NumpySum(newVolumes[zone]))});
  }
  const std::string all = Figure(NumpySum(std::vector<double>(volume.begin(), volume.end())));
  rows.push_back({"all", std::to_string(elements), all, std::to_string(elements), all});
  std::string out = std::to_string(elements) + " elements of " + base + ".xyz; old " + old + ", new " + now +
                    "\n" + Table("per zone:", rows);

  const ZoneJudgement moves = JudgeZones(oldZones, newZones.data(), volume, VolumeSign::Signed);
  std::vector<double> moved;
  for (size_t e = 0; e < elements; ++e) {
    if (oldZones[e] != newZones[e]) moved.push_back(volume[e]);
  }
  out += "elements that changed zone: " + std::to_string(moved.size()) + ", volume " +
         Figure(NumpySum(moved)) + "\n";
  if (!moved.empty()) {
    rows = {{"from", "to", "elements", "volume"}};
    for (int from = 1; from < kTrueZones; ++from) {
      for (int to = 1; to <= kZoneCount; ++to) {
        if (moves.misplacedCells[from][to - 1] == 0) continue;
        rows.push_back({std::to_string(from), std::to_string(to),
                        std::to_string(moves.misplacedCells[from][to - 1]),
                        Figure(moves.misplacedVolume[from][to - 1])});
      }
    }
    out += Table("moved:", rows);
  }
  Print(out);
  return kExitDone;
}
