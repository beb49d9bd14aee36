// A structured mesh of a box: nx x ny x nz hexahedra in the program's local
// node order, its boundary faces as surface elements, zone codes by a rule,
// and optionally its inner nodes moved at random.
#pragma once

#include <cstdint>
#include <string>

#include "mesh/mesh.h"

enum class ZoneRule { SlabX, SlabY, SlabZ, Checker, One };

struct BoxSpec {
  int32_t cells[3] = {1, 1, 1};
  double low[3] = {0.0, 0.0, 0.0};
  double high[3] = {1.0, 1.0, 1.0};
  ZoneRule rule = ZoneRule::SlabZ;
  int32_t slabs = 0;    // slab rules: number of slabs, 0 for min(cells, 20)
  double jitter = 0.0;  // largest move of an inner node, in cells along each axis
  uint64_t seed = 1;
};

// Fills the mesh (node numbers from 1, zone codes 1 to 20).
Mesh BuildBoxMesh(const BoxSpec& spec);

// The zone value table of a generated mesh: 1, 2, ..., 20.
ZoneValues BoxZoneValues();
