// A mesh of 8-node hexahedra in memory. Storage grows with the counts.
// Indices of the vectors start at 0, but the numbers stored in them follow the
// program's numbering from 1: elemNodes and surfNodes hold node numbers 1..nz,
// zone holds zone codes 1..20. Node n is at x[n - 1]; element e's nodes are
// elemNodes[8(e-1)] .. elemNodes[8(e-1) + 7].
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"

constexpr int32_t kNodesPerElement = 8;
constexpr int32_t kNodesPerSurface = 4;
constexpr int kZoneCount = 20;

// The capacity the single-precision running sums were designed for. A mesh
// within it keeps those sums bit for bit; a larger one would lose most of its
// volume to rounding in them, so its sums are kept in double (BeyondCapacity).
constexpr int32_t kNodeCapacity = 20000;
constexpr int32_t kElementCapacity = 10000;

struct Mesh {
  int32_t nz = 0;    // node count
  int32_t kel = 0;   // volume-element count
  int32_t kels = 0;  // surface-element count
  // The large arrays are filled whole once sized, so they are not zeroed first.
  HugePageVector<float> x, y, z;
  HugePageVector<int32_t> elemNodes;
  std::vector<int32_t> surfNodes;
  std::vector<int16_t> zone;
  HugePageVector<float> xc, yc, zc;
};

// True when the mesh has more elements or nodes than the old capacity.
inline bool BeyondCapacity(const Mesh& mesh) {
  return mesh.kel > kElementCapacity || mesh.nz > kNodeCapacity;
}

// The 20 values of the zone value table; read from the prototype, written twice.
struct ZoneValues {
  float values[kZoneCount] = {};
};

// Per-zone volume sums, indexed by zone code - 1.
struct ZoneVolumeTable {
  float sum[kZoneCount] = {};
};
