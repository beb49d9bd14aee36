// A uniform grid over the bounding boxes of a mesh's elements: each cell lists,
// in ascending order, the elements whose bounding box reaches into it, so that
// a point is tested only against the elements that may hold it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "base/huge_pages.h"
#include "mesh/mesh.h"
#include "truth/element_boxes.h"

struct ElementGrid {
  double origin[3] = {};
  double inverseCellSize[3] = {};
  int32_t cells[3] = {};
  std::vector<int64_t> cellStart;   // elements of cell c: members[cellStart[c] .. cellStart[c + 1])
  HugePageVector<int32_t> members;  // element numbers from 0
  // Per element: lowest x, y, z then highest node coordinate, widened by
  // kWidenBounds of the box's size and rounded outwards to single precision.
  HugePageVector<float> bounds;
};

// The part of space the grid will be asked about: elements whose boxes miss
// it are left out of the grid (their boxes are still computed). Points
// outside it must not be looked up. By default, all of space.
struct SearchRegion {
  double lo[3] = {-kInfinity, -kInfinity, -kInfinity};
  double hi[3] = {kInfinity, kInfinity, kInfinity};
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();
};

// The grid of elements 1..kel whose boxes meet the region; node numbers must
// be from 1, coordinates finite.
ElementGrid BuildElementGrid(const Mesh& mesh, const SearchRegion& region = SearchRegion{});

// The cell that holds the point, or -1 when the point lies outside the grid
// (inline: it is asked once for every point searched).
inline int64_t GridCellOf(const ElementGrid& grid, double x, double y, double z) {
  const double p[3] = {x, y, z};
  int64_t index[3];
  for (int c = 0; c < 3; ++c) {
    const double at = (p[c] - grid.origin[c]) * grid.inverseCellSize[c];
    // A point on the far side of the grid belongs to its last cell.
    if (!(at >= 0.0) || at > grid.cells[c]) return -1;
    index[c] = std::min<int64_t>(static_cast<int64_t>(at), grid.cells[c] - 1);
  }
  if (grid.members.empty()) return -1;
  return (index[2] * grid.cells[1] + index[1]) * grid.cells[0] + index[0];
}

// True when the point lies in element e's widened bounding box.
inline bool InBounds(const ElementGrid& grid, int32_t e, double x, double y, double z) {
  const float* b = &grid.bounds[static_cast<size_t>(e) * 6];
  return x >= b[0] && x <= b[3] && y >= b[1] && y <= b[4] && z >= b[2] && z <= b[5];
}
