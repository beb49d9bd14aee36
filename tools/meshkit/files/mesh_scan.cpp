/*
 * Reads the two files of a mesh into one ScannedMesh and turns what is wrong with them into lines
 * of damage, so that one call can report many faults. ScanMesh drives it: the XYZ file is split
 * into records and scanned first, because the LAM scan measures its zone codes against the element
 * count from the XYZ header. In either file a record is checked for its length and then copied as
 * far as it goes. ElementUsable and ProgramMesh work on the result afterwards and go by the sizes
 * of the arrays, not by the header counts.
 */
#include "files/mesh_scan.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/whole_file.h"
#include "files/record_scan.h"
#include "tool_output.h"

namespace {

constexpr int kXyzHeaderBytes = 40;  // a run reads 10 integers
constexpr int kListedPerKind = 5;    // faulty entries listed by number, then a count

// Copies the smaller of `wanted` and what the bytes hold; a cut last item is left out and a
// negative `wanted` gives none. For example, 10 bytes hold 2 whole int32_t, so asking for 3 gives
// 2. The copy goes through memcpy because the bytes of a string carry no promise of alignment for
// T.
template <typename T>
std::vector<T> Items(const std::string& bytes, int64_t wanted) {
  const int64_t held = static_cast<int64_t>(bytes.size() / sizeof(T));
  const int64_t count = wanted < held ? (wanted > 0 ? wanted : 0) : held;
  std::vector<T> items(static_cast<size_t>(count));
  if (count > 0) std::memcpy(items.data(), bytes.data(), static_cast<size_t>(count) * sizeof(T));
  return items;
}

// The records of one file, and the damage of its framing.
std::vector<ScannedRecord> Records(const std::string& name, const std::string& bytes,
                                   std::vector<std::string>& damage) {
  RecordScan scan = ScanRecords(bytes);
  if (scan.broken) {
    damage.push_back(name + ": framing broken at byte " + std::to_string(scan.brokenAt) + ": " +
                     scan.expected);
  }
  // The move is written out because a member of a local is not moved by a plain return; without it
  // all record bytes would be copied.
  return std::move(scan.records);
}

// A record that a run reads as `wanted` items of `size` bytes must hold at least that.
bool CheckHeld(const std::string& name, const std::vector<ScannedRecord>& records, size_t index,
               int64_t wanted, int size, const char* what, std::vector<std::string>& damage) {
  const std::string number = std::to_string(index + 1);
  if (index >= records.size()) {
    damage.push_back(name + ": record " + number + " (" + what + ") is missing");
    return false;
  }
  const int64_t held = static_cast<int64_t>(records[index].bytes.size());
  // A count of 0 or less asks only that the record exists. A longer record passes here, so a
  // caller that minds extra bytes must test for them itself, as ScanLam does.
  if (wanted > 0 && held < wanted * size) {
    damage.push_back(name + ": record " + number + " (" + what + ") holds " + std::to_string(held) +
                     " bytes, " + std::to_string(wanted * size) + " are needed");
    return false;
  }
  return true;
}

// Lists the first few faulty entries of one kind and counts the rest.
struct FaultList {
  std::string text;
  int64_t count = 0;
  void Add(const std::string& entry) {
    // Past the fifth entry only the count grows, so the line stays short however many faults there
    // are: 7 faults give "7 ...", five entries and then the dots.
    if (count < kListedPerKind) text += (count == 0 ? "" : ", ") + entry;
    ++count;
  }
  void Report(std::vector<std::string>& damage, const std::string& what) const {
    if (count == 0) return;
    std::string line = std::to_string(count) + " " + what + ": " + text;
    if (count > kListedPerKind) line += ", ...";
    damage.push_back(line);
  }
};

void ScanXyz(ScannedMesh& mesh, const std::string& bytes) {
  const std::vector<ScannedRecord> records = Records(mesh.xyzName, bytes, mesh.damage);
  const std::string& name = mesh.xyzName;
  if (records.empty()) {
    mesh.damage.push_back(name + ": record 1 (header) is missing");
    return;
  }
  // The header must hold 40 / 4 = 10 integers, though only the first three are used here. The
  // result is not needed: a shorter header is reported, and the counts it lacks stay 0.
  CheckHeld(name, records, 0, kXyzHeaderBytes / 4, 4, "header", mesh.damage);
  const std::vector<int32_t> header = Items<int32_t>(records[0].bytes, 3);
  if (!header.empty()) mesh.nz = header[0];
  if (header.size() > 1) mesh.kel = header[1];
  if (header.size() > 2) mesh.kels = header[2];
  const int32_t counts[3] = {mesh.nz, mesh.kel, mesh.kels};
  const char* const countNames[3] = {"node count", "element count", "surface element count"};
  for (int i = 0; i < 3; ++i) {
    if (counts[i] < 0) {
      mesh.damage.push_back(name + ": the " + countNames[i] + " is negative (" + std::to_string(counts[i]) +
                            ")");
    }
  }
  // Widened to 64 bits so that products such as kNodesPerElement * kel below cannot overflow a
  // 32-bit integer.
  const int64_t nz = mesh.nz > 0 ? mesh.nz : 0;
  const int64_t kel = mesh.kel > 0 ? mesh.kel : 0;
  const int64_t kels = mesh.kels > 0 ? mesh.kels : 0;

  const char* const axes[3] = {"x coordinates", "y coordinates", "z coordinates"};
  std::vector<float>* const coordinates[3] = {&mesh.x, &mesh.y, &mesh.z};
  int64_t nodes = nz;
  for (size_t r = 1; r <= 3; ++r) {
    CheckHeld(name, records, r, nz, 4, axes[r - 1], mesh.damage);
    *coordinates[r - 1] = r < records.size() ? Items<float>(records[r].bytes, nz) : std::vector<float>();
    nodes = std::min<int64_t>(nodes, static_cast<int64_t>(coordinates[r - 1]->size()));
  }
  // Cuts all three arrays to the shortest one, so that an index valid in x is valid in y and z
  // too. With nz 10 and records of 10, 8 and 10 floats, 8 nodes remain.
  for (std::vector<float>* c : coordinates) c->resize(static_cast<size_t>(nodes));

  FaultList notFinite;
  for (int64_t n = 0; n < nodes; ++n) {
    const size_t i = static_cast<size_t>(n);
    if (!std::isfinite(mesh.x[i]) || !std::isfinite(mesh.y[i]) || !std::isfinite(mesh.z[i])) {
      notFinite.Add(std::to_string(n + 1));
    }
  }
  notFinite.Report(mesh.damage, "nodes with a coordinate that is not a finite number (nodes from 1)");

  CheckHeld(name, records, 4, kNodesPerElement * kel, 4, "element connectivity", mesh.damage);
  if (records.size() > 4) {
    mesh.elemNodes = Items<int32_t>(records[4].bytes, kNodesPerElement * kel);
    // The division rounds down, which drops the numbers of a last element that is cut off.
    // ProgramMesh relies on this: it indexes the array by whole elements.
    mesh.elemNodes.resize(mesh.elemNodes.size() / kNodesPerElement * kNodesPerElement);
  }
  CheckHeld(name, records, 5, kNodesPerSurface * kels, 4, "surface connectivity", mesh.damage);
  if (records.size() > 5) {
    mesh.surfNodes = Items<int32_t>(records[5].bytes, kNodesPerSurface * kels);
    mesh.surfNodes.resize(mesh.surfNodes.size() / kNodesPerSurface * kNodesPerSurface);
  }

  const std::string range = "outside 0 to " + std::to_string(nz - 1);
  FaultList elementFaults, surfaceFaults;
  for (size_t i = 0; i < mesh.elemNodes.size(); ++i) {
    const int32_t node = mesh.elemNodes[i];
    // The limit is the header's node count, not the number of nodes read, so a short coordinate
    // record does not show up again as faults of the connectivity. ElementUsable applies the
    // stricter limit.
    if (node < 0 || node >= nz) {
      elementFaults.Add("element " + std::to_string(i / kNodesPerElement + 1) + " names node " +
                        std::to_string(node));
    }
  }
  for (size_t i = 0; i < mesh.surfNodes.size(); ++i) {
    const int32_t node = mesh.surfNodes[i];
    if (node < 0 || node >= nz) {
      surfaceFaults.Add("surface element " + std::to_string(i / kNodesPerSurface + 1) + " names node " +
                        std::to_string(node));
    }
  }
  elementFaults.Report(mesh.damage, "element node numbers " + range + " (as stored, from 0; elements " +
                                        std::string(kCountingFromOne) + ")");
  surfaceFaults.Report(mesh.damage, "surface node numbers " + range +
                                        " (as stored, from 0; surface elements " +
                                        std::string(kCountingFromOne) + ")");
}

void ScanLam(ScannedMesh& mesh, const std::string& bytes) {
  const std::vector<ScannedRecord> records = Records(mesh.lamName, bytes, mesh.damage);
  const int64_t kel = mesh.kel > 0 ? mesh.kel : 0;
  // The result is ignored on purpose of the scan: a short record is reported, and the codes it
  // does hold are still kept and checked below.
  CheckHeld(mesh.lamName, records, 0, kel, 2, "zone codes", mesh.damage);
  if (!records.empty()) mesh.zones = Items<int16_t>(records[0].bytes, kel);
  // A longer record belongs to another mesh: fill would read its first codes without a word.
  if (!records.empty() && records[0].bytes.size() > 2 * static_cast<size_t>(kel)) {
    mesh.damage.push_back(ZoneCountFault(mesh.lamName, records[0].bytes.size() / 2, kel));
  }
  // The table is copied only when the record holds all of it, which also keeps the memcpy inside
  // the record. Otherwise the zeros stay and zoneValuesRead remains false.
  if (CheckHeld(mesh.lamName, records, 1, kZoneCount, 4, "zone value table", mesh.damage)) {
    std::memcpy(mesh.zoneValues, records[1].bytes.data(), sizeof mesh.zoneValues);
    mesh.zoneValuesRead = true;
  }
  FaultList faults;
  for (size_t e = 0; e < mesh.zones.size(); ++e) {
    const int16_t code = mesh.zones[e];
    if (code < 0 || code >= kZoneCount) {
      faults.Add("element " + std::to_string(e + 1) + " has " + std::to_string(code));
    }
  }
  faults.Report(mesh.damage, "zone codes outside 0 to 19 (as stored, from 0; elements " +
                                 std::string(kCountingFromOne) + ")");
}

}  // namespace

std::string ZoneCountFault(const std::string& lamName, size_t codes, int64_t kel) {
  // Tests for equality, so too few codes are a fault as well as too many. NeedZoneCodesFit needs
  // both cases, while ScanLam asks only about a longer record.
  if (static_cast<int64_t>(codes) == kel) return "";
  return lamName + ": record 1 holds " + std::to_string(codes) + " zone codes for " + std::to_string(kel) +
         " elements (a LAM file of another mesh)";
}

ScannedMesh ScanMesh(const std::string& base) {
  ScannedMesh mesh;
  mesh.xyzName = base + ".xyz";
  mesh.lamName = base + ".lam";
  const WholeFile xyz = ReadWholeFile(mesh.xyzName);
  if (!xyz.ok) InputError("cannot read " + xyz.error);
  ScanXyz(mesh, xyz.bytes);
  const WholeFile lam = ReadWholeFile(mesh.lamName);
  // There are three outcomes: a file that is read gets scanned, a missing one leaves lamFound
  // false without any damage, and one that is there but cannot be read counts as found, with a
  // damage line and no zones.
  if (lam.ok) {
    mesh.lamFound = true;
    ScanLam(mesh, lam.bytes);
  } else if (!lam.missing) {
    mesh.lamFound = true;
    mesh.damage.push_back("cannot read " + lam.error);
  }
  return mesh;
}

// The caller must keep e below the number of whole elements in elemNodes. A node counts as
// existing only if its coordinates were read, and that can be fewer nodes than the header states.
bool ElementUsable(const ScannedMesh& mesh, int64_t e) {
  const int64_t nodes = static_cast<int64_t>(mesh.x.size());
  for (int m = 0; m < kNodesPerElement; ++m) {
    const int32_t node = mesh.elemNodes[static_cast<size_t>(e * kNodesPerElement + m)];
    if (node < 0 || node >= nodes) return false;
    const size_t n = static_cast<size_t>(node);
    if (!std::isfinite(mesh.x[n]) || !std::isfinite(mesh.y[n]) || !std::isfinite(mesh.z[n])) return false;
  }
  return true;
}

Mesh ProgramMesh(const ScannedMesh& scanned) {
  Mesh mesh;
  mesh.nz = static_cast<int32_t>(scanned.x.size());
  mesh.kel = static_cast<int32_t>(scanned.elemNodes.size() / kNodesPerElement);
  mesh.x.assign(scanned.x.begin(), scanned.x.end());
  mesh.y.assign(scanned.y.begin(), scanned.y.end());
  mesh.z.assign(scanned.z.begin(), scanned.z.end());
  // Unusable elements are filled in, not left out, so that an element has the same number here as
  // in the scanned mesh.
  mesh.elemNodes.assign(scanned.elemNodes.size(), 1);
  for (int64_t e = 0; e < mesh.kel; ++e) {
    if (!ElementUsable(scanned, e)) continue;
    for (int m = 0; m < kNodesPerElement; ++m) {
      const size_t i = static_cast<size_t>(e * kNodesPerElement + m);
      // A stored 0 becomes node 1. The sum cannot overflow, since ElementUsable has held the
      // number below the count of nodes read.
      mesh.elemNodes[i] = scanned.elemNodes[i] + 1;
    }
  }
  return mesh;
}
