// meshkit info: a health check of a mesh before a run. The files are read
// tolerantly, so that every fault is listed instead of only the first.
#include <cmath>
#include <string>

#include "commands.h"
#include "geometry/element_volume.h"
#include "mesh_scan.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit info BASE\n"
    "\n"
    "Checks BASE.xyz and BASE.lam and reports the counts, the bounding box, the\n"
    "smallest, largest and total element volume, elements and volume per zone,\n"
    "and every problem: broken record framing, records shorter than a run reads,\n"
    "node numbers or zone codes out of range, coordinates that are not finite\n"
    "numbers, and inverted (negative volume) or flat (zero volume) elements.\n"
    "A missing BASE.lam is no problem (a target mesh needs none). BASE.xyz or\n"
    "BASE.lam may stand for BASE.\n"
    "\n"
    "Exit status: 0 when no problem is found, 1 when one is or BASE.xyz cannot\n"
    "be read, 2 for wrong usage.\n";

// How many element numbers a problem line spells out before it ends in ", ...".
constexpr int kListed = 5;

// Right-aligns text in a column; text already as wide as the column is kept whole, not cut.
std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// Indexed by the zone code from 0, as the file stores it; the report prints code + 1.
struct ZoneTotals {
  int64_t elements[kZoneCount] = {};
  double volume[kZoneCount] = {};
};

}  // namespace

// Gathers the whole report in `out` and all faults in `problems`, and prints only at the end. The
// faults ScanMesh found come first, followed by those the volume loop adds, so a damaged file
// still gets every figure that can be computed.
int InfoCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  std::string base;
  bool haveBase = false;
  while (!AtEnd(args)) {
    // A word that TakePlainArgument turns down is reported as an unknown option.
    if (!TakePlainArgument(args, base, haveBase)) UnknownOption(args, TakeWord(args));
  }
  if (!haveBase) UsageError(args.command, "missing the base name BASE");
  base = MeshBase(base);

  const ScannedMesh scanned = ScanMesh(base);
  std::vector<std::string> problems = scanned.damage;
  const Mesh mesh = ProgramMesh(scanned);
  const int64_t elements = mesh.kel;

  std::string out;
  out += "xyz file:          " + scanned.xyzName + "\n";
  out += "lam file:          " + (scanned.lamFound ? scanned.lamName : scanned.lamName + " (none)") + "\n";
  out += "nodes:             " + std::to_string(scanned.nz) + "\n";
  out += "elements:          " + std::to_string(scanned.kel) + "\n";
  out += "surface elements:  " + std::to_string(scanned.kels) + "\n";

  if (!scanned.x.empty()) {
    float low[3] = {}, high[3] = {};
    const std::vector<float>* axes[3] = {&scanned.x, &scanned.y, &scanned.z};
    bool any = false;
    for (size_t n = 0; n < scanned.x.size(); ++n) {
      // A node with one coordinate that is not finite is left out on all three axes, so a
      // half-damaged node cannot stretch the box. The y and z arrays are indexed by the length of
      // x and must be at least as long.
      bool finite = true;
      for (int a = 0; a < 3; ++a) finite = finite && std::isfinite((*axes[a])[n]);
      if (!finite) continue;
      for (int a = 0; a < 3; ++a) {
        const float v = (*axes[a])[n];
        // The first finite node sets both limits. Starting from the zeros in `low` and `high`
        // instead would report x from 0 to 9 for a mesh that spans 5 to 9.
        if (!any || v < low[a]) low[a] = v;
        if (!any || v > high[a]) high[a] = v;
      }
      any = true;
    }
    if (any) {
      out += "bounding box:      x " + NumberText(low[0]) + " to " + NumberText(high[0]) + ", y " +
             NumberText(low[1]) + " to " + NumberText(high[1]) + ", z " + NumberText(low[2]) + " to " +
             NumberText(high[2]) + "\n";
    }
  }

  // Volumes of the elements that can be computed, as the run computes each one.
  ZoneTotals zones;
  // Summed as double because a float total loses small elements: in float, 16777216 + 1 is still
  // 16777216.
  double total = 0.0;
  float smallest = 0.0f, largest = 0.0f;
  int64_t smallestAt = 0, largestAt = 0, computed = 0;
  std::string inverted, flat, notFinite;
  int64_t invertedCount = 0, flatCount = 0, notFiniteCount = 0;
  // Counts every element but adds only the first kListed numbers to the text; the count before the
  // increment also tells whether a comma is needed.
  auto list = [](std::string& text, int64_t& count, int64_t e) {
    if (count < kListed) text += (count == 0 ? "" : ", ") + std::to_string(e);
    ++count;
  };
  for (int64_t e = 1; e <= elements; ++e) {
    // ElementUsable takes the element's index from 0, whereas ElementVolume and the report take
    // its number from 1. Skipped elements are missing from `computed`, which makes the "volumes
    // computed" line appear below.
    if (!ElementUsable(scanned, e - 1)) continue;
    const float volume = ElementVolume(mesh, kNodesPerElement, static_cast<int32_t>(e));
    // Set aside before the totals, since a single infinity or NaN would spoil the sum and the
    // extremes.
    if (!std::isfinite(volume)) {
      list(notFinite, notFiniteCount, e);
      continue;
    }
    // The first computed volume sets both extremes; on a tie the lowest element number stays.
    if (computed == 0 || volume < smallest) smallest = volume, smallestAt = e;
    if (computed == 0 || volume > largest) largest = volume, largestAt = e;
    ++computed;
    total += static_cast<double>(volume);
    if (volume < 0.0f) list(inverted, invertedCount, e);
    if (volume == 0.0f) list(flat, flatCount, e);
    const size_t zoneIndex = static_cast<size_t>(e - 1);
    // The zone list can be shorter than the elements, or empty without a lam file, and its codes
    // may be out of range. Such an element still counts in the total volume but in no zone, so the
    // zone volumes can add up to less than the total.
    if (zoneIndex < scanned.zones.size()) {
      const int16_t code = scanned.zones[zoneIndex];
      if (code >= 0 && code < kZoneCount) {
        ++zones.elements[code];
        zones.volume[code] += static_cast<double>(volume);
      }
    }
  }
  // With 5 elements the list is complete and nothing follows; with 7, five numbers are followed by
  // ", ...".
  auto more = [](int64_t count) { return count > kListed ? std::string(", ...") : std::string(); };
  if (invertedCount > 0) {
    problems.push_back(std::to_string(invertedCount) + " inverted elements (negative volume): " + inverted +
                       more(invertedCount));
  }
  if (flatCount > 0) {
    problems.push_back(std::to_string(flatCount) + " flat elements (zero volume): " + flat + more(flatCount));
  }
  if (notFiniteCount > 0) {
    problems.push_back(std::to_string(notFiniteCount) + " elements whose volume overflows: " + notFinite +
                       more(notFiniteCount));
  }
  if (computed < elements) {
    out +=
        "volumes computed:  " + std::to_string(computed) + " of " + std::to_string(elements) + " elements\n";
  }
  out += "total volume:      " + NumberText(total) + "\n";
  if (computed > 0) {
    out += "smallest volume:   " + NumberText(smallest) + " (element " + std::to_string(smallestAt) + ")\n";
    out += "largest volume:    " + NumberText(largest) + " (element " + std::to_string(largestAt) + ")\n";
  }
  out += "inverted elements: " + std::to_string(invertedCount) + "\n";

  if (!scanned.zones.empty()) {
    out += "zone  elements  volume\n";
    for (int z = 0; z < kZoneCount; ++z) {
      // Only zones with at least one computed element get a row; elements whose volume was skipped
      // are not in these counts.
      if (zones.elements[z] == 0) continue;
      out += Padded(std::to_string(z + 1), 4) + Padded(std::to_string(zones.elements[z]), 10) + "  " +
             NumberText(zones.volume[z]) + "\n";
    }
  }
  if (scanned.zoneValuesRead) {
    out += "zone values:      ";
    for (const float v : scanned.zoneValues) {
      out += ' ';
      out += NumberText(v);
    }
    out += "\n";
  }
  if (problems.empty()) {
    out += "problems:          none\n";
  } else {
    out += "problems:          " + std::to_string(problems.size()) + "\n";
    for (const std::string& problem : problems) out += "  " + problem + "\n";
  }
  // The report goes out before InputError is called, so the full list of problems is shown even
  // when the command ends in failure.
  Print(out);
  if (problems.empty()) return kExitDone;
  // No return follows, so this path relies on InputError ending the program, with status 1 as the
  // help text promises.
  InputError(base + ": " + std::to_string(problems.size()) +
             (problems.size() == 1 ? " problem" : " problems") + " found");
}
