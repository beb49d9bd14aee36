/*
 * Finds the lowest-numbered prototype element that holds a point. The point's grid cell supplies
 * the candidates, the box test drops those that cannot hold it, and HexHolds decides on the rest
 * from their gathered nodes. LocateCentroids repeats this for each target element, sharing one
 * read-only locator.
 */
#include "grid_locator.h"

#include <algorithm>

#include "geometry/hex_inverse.h"
#include "truth/stretches.h"

TruthLocator BuildTruthLocator(const Mesh& prototype) {
  TruthLocator locator;
  locator.prototype = &prototype;
  locator.grid = BuildElementGrid(prototype);
  return locator;
}

int32_t LocateHolder(const TruthLocator& locator, double x, double y, double z) {
  const ElementGrid& grid = locator.grid;
  const int64_t cell = GridCellOf(grid, x, y, z);
  // A negative cell means a point outside the grid or a grid without members; it must not reach
  // cellStart as an index.
  if (cell < 0) return kOutsidePrototype;
  const Mesh& mesh = *locator.prototype;
  const double point[3] = {x, y, z};
  // Members are in ascending order: the first holder is the lowest-numbered.
  const int64_t end = grid.cellStart[static_cast<size_t>(cell + 1)];
  for (int64_t i = grid.cellStart[static_cast<size_t>(cell)]; i < end; ++i) {
    const int32_t e = grid.members[static_cast<size_t>(i)];
    if (!InBounds(grid, e, x, y, z)) continue;
    HexNodes nodes;
    const int32_t* numbers = &mesh.elemNodes[static_cast<size_t>(e) * kNodesPerElement];
    for (int m = 0; m < kNodesPerElement; ++m) {
      // Node numbers count from 1 and the coordinate arrays from 0, so node 1 is read at index 0.
      const size_t n = static_cast<size_t>(numbers[m] - 1);
      nodes[m][0] = mesh.x[n];
      nodes[m][1] = mesh.y[n];
      nodes[m][2] = mesh.z[n];
    }
    if (HexHolds(nodes, point)) return e;
  }
  return kOutsidePrototype;
}

HugePageVector<int32_t> LocateCentroids(const TruthLocator& locator, const Mesh& target) {
  const int32_t kel = std::max(target.kel, 0);
  HugePageVector<int32_t> holders;
  ResizeOnHugePages(holders, static_cast<size_t>(kel));
  ForStretches(kel, [&](int32_t first, int32_t last) {
    for (int32_t e = first; e < last; ++e) {
      const size_t i = static_cast<size_t>(e);
      // Each element writes only its own entry, and holders has its full size beforehand, so the
      // stretches need no lock.
      holders[i] = LocateHolder(locator, target.xc[i], target.yc[i], target.zc[i]);
    }
  });
  return holders;
}
