#include "mesh/xyz_file.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/failure_numbers.h"
#include "base/run_failure.h"
#include "mesh/record_arrays.h"

namespace {

// Coordinates are multiplied by this scale once loaded; kept as a real
// multiplication so that a signalling NaN in a file still traps here.
constexpr float kCoordinateScale = 1.0f;

void Scale(HugePageVector<float>& values, int32_t count) {
  // Read once, through volatile so that the multiplication stays, and kept in
  // a register so that the loop runs in vector registers.
  const volatile float storedScale = kCoordinateScale;
  const float scale = storedScale;
  for (int32_t i = 0; i < count; ++i) values[static_cast<size_t>(i)] = values[static_cast<size_t>(i)] * scale;
}

// Surface node numbers are not checked (nothing uses them), so the shift wraps
// like the 32-bit integers of the file instead of overflowing.
int32_t ShiftNodeNumber(int32_t node, int32_t by) {
  return static_cast<int32_t>(static_cast<uint32_t>(node) + static_cast<uint32_t>(by));
}

// Numbers `count` nodes from 1 in one pass that also tells whether all of them
// were within 0..nz-1; the pass has no early exit so that it runs in vector
// registers, and the caller finds the first stray number only when one exists.
bool ShiftElementNodes(int32_t* nodes, int64_t count, int32_t nz) {
  const uint32_t limit = nz > 0 ? static_cast<uint32_t>(nz) : 0u;
  uint32_t stray = 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint32_t number = static_cast<uint32_t>(nodes[i]);
    stray |= static_cast<uint32_t>(number >= limit);
    nodes[i] = static_cast<int32_t>(number + 1u);
  }
  return stray == 0;
}

}  // namespace

void ReadXyzHeader(int16_t unit, Mesh& mesh) {
  int32_t header[kXyzHeaderItems] = {};
  BeginRecordRead(unit);
  ReadItem(header, sizeof header);
  EndRecordRead();
  static constexpr const char* kCountNames[] = {"nz", "kel", "kels"};
  for (int i = 0; i < 3; ++i) {
    if (header[i] < 0) {
      RunTimeFailure('F', kFailNegativeCount, FailedAction::Read, FindUnit(unit)->fileName,
                     std::string("record 1 gives ") + kCountNames[i] + "=" + std::to_string(header[i]) +
                         ", a count below 0");
    }
  }
  mesh.nz = header[0];
  mesh.kel = header[1];
  mesh.kels = header[2];
}

void ReadXyzBody(int16_t unit, Mesh& mesh) {
  ReadNumberRecord(unit, mesh.nz, mesh.x);
  ReadNumberRecord(unit, mesh.nz, mesh.y);
  ReadNumberRecord(unit, mesh.nz, mesh.z);
  // Shifted by the threads that read the numbers, while they are in their
  // caches. A stray seen on bytes that were then read again only costs the
  // search below for nothing: the same bytes are shifted and looked at again.
  std::atomic<bool> stray{false};
  ReadNumberRecord(unit, int64_t{kNodesPerElement} * mesh.kel, mesh.elemNodes,
                   [&](int64_t first, int64_t count) {
                     if (!ShiftElementNodes(mesh.elemNodes.data() + first, count, mesh.nz)) stray.store(true);
                   });
  ReadNumberRecord(unit, int64_t{kNodesPerSurface} * mesh.kels, mesh.surfNodes);

  // Volumes and centroids index the coordinates by these numbers, so a node
  // number outside the mesh is refused here rather than read out of bounds.
  if (stray.load()) {
    for (size_t i = 0; i < mesh.elemNodes.size(); ++i) {
      const int32_t node = ShiftNodeNumber(mesh.elemNodes[i], -1);
      if (node < 0 || node >= mesh.nz) {
        const std::string message = "element " + std::to_string(i / kNodesPerElement + 1) + " names node " +
                                    std::to_string(node) + ", outside 0 to " +
                                    std::to_string(static_cast<int64_t>(mesh.nz) - 1);
        RunTimeFailure('F', kFailNodeOutsideMesh, FailedAction::Read, FindUnit(unit)->fileName, message);
      }
    }
  }
  for (int32_t& node : mesh.surfNodes) node = ShiftNodeNumber(node, 1);
  Scale(mesh.x, mesh.nz);
  Scale(mesh.y, mesh.nz);
  Scale(mesh.z, mesh.nz);
}

void WriteXyz(int16_t unit, const Mesh& mesh) {
  const int32_t header[kXyzHeaderItems] = {mesh.nz, mesh.kel, mesh.kels};
  WriteNumberRecord(unit, header, kXyzHeaderItems);
  WriteNumberRecord(unit, mesh.x.data(), mesh.nz);
  WriteNumberRecord(unit, mesh.y.data(), mesh.nz);
  WriteNumberRecord(unit, mesh.z.data(), mesh.nz);
  std::vector<int32_t> stored(mesh.elemNodes.begin(), mesh.elemNodes.end());
  for (int32_t& node : stored) node = ShiftNodeNumber(node, -1);
  WriteNumberRecord(unit, stored.data(), int64_t{kNodesPerElement} * mesh.kel);
  stored = mesh.surfNodes;
  for (int32_t& node : stored) node = ShiftNodeNumber(node, -1);
  WriteNumberRecord(unit, stored.data(), int64_t{kNodesPerSurface} * mesh.kels);
}
