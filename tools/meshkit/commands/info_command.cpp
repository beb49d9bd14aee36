// meshkit info: a health check of a mesh before a run. The files are read
// tolerantly, so that every fault is listed instead of only the first.
#include <cmath>
#include <string>

#include <sys/xattr.h>

#include "base/whole_file.h"
#include "commands/commands.h"
#include "files/mesh_scan.h"
#include "files/zone_names.h"
#include "geometry/element_shape.h"
#include "geometry/element_volume.h"
#include "tool_output.h"

namespace {

constexpr std::string_view kHelp =
    "Usage: meshkit info BASE\n"
    "\n"
    "Checks BASE.xyz and BASE.lam and reports the counts, the bounding box, the\n"
    "smallest, largest and total element volume, elements and volume per zone,\n"
    "and every problem: broken record framing, records shorter than a run reads,\n"
    "node numbers or zone codes out of range, coordinates that are not finite\n"
    "numbers, inverted (negative volume), flat (zero volume) and twisted\n"
    "elements (the Jacobian determinant is not positive all over the element,\n"
    "decided over the whole element, not at sample points), and a LAM file\n"
    "whose zone codes do not fit the elements.\n"
    "Elements in zone 11, which fill gives unmatched target elements, are\n"
    "warned about.\n"
    "A missing BASE.lam is no problem (a target mesh needs none). BASE.xyz or\n"
    "BASE.lam may stand for BASE.\n"
    "Elements and nodes are counted from 1 in every line (a VTK viewer's cell\n"
    "and point ids, from 0, are one less); node numbers and zone codes as\n"
    "stored in the files are from 0, and are said to be.\n"
    "\n"
    "Exit status: 0 when no problem is found, 1 when one is or BASE.xyz cannot\n"
    "be read, 2 for wrong usage.\n";

constexpr int kListed = 5;

std::string Padded(std::string text, size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

struct ZoneTotals {
  int64_t elements[kZoneCount] = {};
  double volume[kZoneCount] = {};
};

// Up to kListed element numbers (from 1) of one kind of fault, and how many there are.
struct ElementList {
  std::string numbers;
  int64_t count = 0;
  void Add(int64_t e) {
    if (count < kListed) numbers += (count == 0 ? "" : ", ") + std::to_string(e);
    ++count;
  }
  void Report(std::vector<std::string>& problems, const std::string& what) const {
    if (count == 0) return;
    problems.push_back(std::to_string(count) + " " + what + ": " + numbers +
                       (count > kListed ? ", ..." : "") + " (" + kCountingFromOne + ")");
  }
};

// What one pass over the elements whose volume can be computed finds.
struct VolumeScan {
  ZoneTotals zones;
  double total = 0.0;
  float smallest = 0.0f, largest = 0.0f;
  int64_t smallestAt = 0, largestAt = 0, computed = 0;
  ElementList inverted, flat, twisted, notFinite;
};

std::string BaseArgument(Arguments& args) {
  std::string base;
  bool haveBase = false;
  while (!AtEnd(args)) {
    if (!TakePlainArgument(args, base, haveBase)) UnknownOption(args, TakeWord(args));
  }
  if (!haveBase) UsageError(args.command, "missing the base name BASE");
  return MeshBase(base);
}

std::string CountsText(const ScannedMesh& scanned) {
  std::string out;
  out += "xyz file:          " + scanned.xyzName + "\n";
  out += "lam file:          " + (scanned.lamFound ? scanned.lamName : scanned.lamName + " (none)") + "\n";
  out += "nodes:             " + std::to_string(scanned.nz) + "\n";
  out += "elements:          " + std::to_string(scanned.kel) + "\n";
  out += "surface elements:  " + std::to_string(scanned.kels) + "\n";
  return out;
}

// The bounding box of the nodes with finite coordinates; empty when there are none.
std::string BoundingBoxText(const ScannedMesh& scanned) {
  float low[3] = {}, high[3] = {};
  const std::vector<float>* axes[3] = {&scanned.x, &scanned.y, &scanned.z};
  bool any = false;
  for (size_t n = 0; n < scanned.x.size(); ++n) {
    bool finite = true;
    for (int a = 0; a < 3; ++a) finite = finite && std::isfinite((*axes[a])[n]);
    if (!finite) continue;
    for (int a = 0; a < 3; ++a) {
      const float v = (*axes[a])[n];
      if (!any || v < low[a]) low[a] = v;
      if (!any || v > high[a]) high[a] = v;
    }
    any = true;
  }
  if (!any) return {};
  return "bounding box:      x " + NumberText(low[0]) + " to " + NumberText(high[0]) + ", y " +
         NumberText(low[1]) + " to " + NumberText(high[1]) + ", z " + NumberText(low[2]) + " to " +
         NumberText(high[2]) + "\n";
}

// Volumes of the elements that can be computed, as the run computes each one,
// and the elements that are inverted, flat, twisted or too large.
VolumeScan ScanVolumes(const ScannedMesh& scanned, const Mesh& mesh) {
  VolumeScan scan;
  for (int64_t e = 1; e <= mesh.kel; ++e) {
    if (!ElementUsable(scanned, e - 1)) continue;
    const float volume = ElementVolume(mesh, kNodesPerElement, static_cast<int32_t>(e));
    if (!std::isfinite(volume)) {
      scan.notFinite.Add(e);
      continue;
    }
    if (scan.computed == 0 || volume < scan.smallest) scan.smallest = volume, scan.smallestAt = e;
    if (scan.computed == 0 || volume > scan.largest) scan.largest = volume, scan.largestAt = e;
    ++scan.computed;
    scan.total += static_cast<double>(volume);
    if (volume < 0.0f) scan.inverted.Add(e);
    if (volume == 0.0f) scan.flat.Add(e);
    if (volume > 0.0f && ElementTwisted(mesh, static_cast<int32_t>(e))) scan.twisted.Add(e);
    const size_t zoneIndex = static_cast<size_t>(e - 1);
    if (zoneIndex < scanned.zones.size()) {
      const int16_t code = scanned.zones[zoneIndex];
      if (code >= 0 && code < kZoneCount) {
        ++scan.zones.elements[code];
        scan.zones.volume[code] += static_cast<double>(volume);
      }
    }
  }
  return scan;
}

std::string VolumesText(const VolumeScan& scan, int64_t elements) {
  std::string out;
  if (scan.computed < elements) {
    out += "volumes computed:  " + std::to_string(scan.computed) + " of " + std::to_string(elements) +
           " elements\n";
  }
  out += "total volume:      " + NumberText(scan.total) + "\n";
  if (scan.computed > 0) {
    out += "smallest volume:   " + NumberText(scan.smallest) + " (element " +
           std::to_string(scan.smallestAt) + ", " + kCountingFromOne + ")\n";
    out += "largest volume:    " + NumberText(scan.largest) + " (element " + std::to_string(scan.largestAt) +
           ", " + kCountingFromOne + ")\n";
  }
  out += "inverted elements: " + std::to_string(scan.inverted.count) + "\n";
  out += "twisted elements:  " + std::to_string(scan.twisted.count) + "\n";
  return out;
}

// The zone table; with names kept beside the mesh, each named zone's name
// after its volume.
std::string ZonesText(const ScannedMesh& scanned, const ZoneTotals& zones, const ZoneNames& names) {
  std::string out;
  if (!scanned.zones.empty()) {
    out += AnyZoneName(names) ? "zone  elements  volume  name\n" : "zone  elements  volume\n";
    for (int z = 0; z < kZoneCount; ++z) {
      if (zones.elements[z] == 0) continue;
      std::string line = Padded(std::to_string(z + 1), 4) + Padded(std::to_string(zones.elements[z]), 10) +
                         "  " + NumberText(zones.volume[z]);
      const std::string& name = names[static_cast<size_t>(z)];
      if (!name.empty()) line += Padded("", line.size() < 24 ? 24 - line.size() : 1) + name;
      out += line + "\n";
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
  return out;
}

// fill gives zone 11 to the target elements that no box matches, so a
// prototype's own zone 11 cannot be told from them after a run.
std::string UnmatchedZoneWarning(const ScannedMesh& scanned) {
  constexpr int16_t kUnmatchedCode = 10;  // zone 11, stored from 0
  int64_t count = 0;
  for (const int16_t code : scanned.zones) count += code == kUnmatchedCode ? 1 : 0;
  if (count == 0) return {};
  return "warning:           " + std::to_string(count) +
         " elements are in zone 11, which fill gives the target elements that no box matches\n";
}

std::string ProblemsText(const std::vector<std::string>& problems) {
  if (problems.empty()) return "problems:          none\n";
  std::string out = "problems:          " + std::to_string(problems.size()) + "\n";
  for (const std::string& problem : problems) out += "  " + problem + "\n";
  return out;
}

// The pair stamp of a file, "" where it has none.
std::string PairStamp(const std::string& name) {
  char value[64];
  const ssize_t n = getxattr(name.c_str(), kPairStampAttribute, value, sizeof value);
  return n > 0 ? std::string(value, static_cast<size_t>(n)) : std::string();
}

// Files that meshkit wrote together carry one stamp; two different ones mean
// a pair whose files came from different runs (a run killed between putting
// the one and the other in place). Without a stamp on each it cannot be told.
void CheckPairStamps(const ScannedMesh& scanned, std::vector<std::string>& problems) {
  if (!scanned.lamFound) return;
  const std::string xyz = PairStamp(scanned.xyzName), lam = PairStamp(scanned.lamName);
  if (!xyz.empty() && !lam.empty() && xyz != lam) {
    problems.push_back(scanned.xyzName + " and " + scanned.lamName +
                       " were written by different runs (one was cut short between them)");
  }
}

}  // namespace

int InfoCommand(Arguments& args) {
  if (WantsHelp(args)) {
    Print(kHelp);
    return kExitDone;
  }
  const std::string base = BaseArgument(args);
  const ScannedMesh scanned = ScanMesh(base);
  const Mesh mesh = ProgramMesh(scanned);
  const VolumeScan scan = ScanVolumes(scanned, mesh);

  std::vector<std::string> problems = scanned.damage;
  scan.inverted.Report(problems, "inverted elements (negative volume)");
  scan.flat.Report(problems, "flat elements (zero volume)");
  scan.twisted.Report(problems, "twisted elements (the Jacobian determinant is not positive throughout)");
  scan.notFinite.Report(problems, "elements whose volume overflows");
  CheckPairStamps(scanned, problems);

  Print(CountsText(scanned) + BoundingBoxText(scanned) + VolumesText(scan, mesh.kel) +
        ZonesText(scanned, scan.zones, ReadZoneNames(base)) + UnmatchedZoneWarning(scanned) +
        ProblemsText(problems));
  if (problems.empty()) return kExitDone;
  InputError(base + ": " + std::to_string(problems.size()) +
             (problems.size() == 1 ? " problem" : " problems") + " found");
}
