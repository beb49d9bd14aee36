/*
 * Finds the prototype element that holds a point by narrowing: a grid cell yields candidates, a
 * bounds test thins them, and HexHolds decides. For a whole target, the centroids are boxed first,
 * the grid is built for that box, and the lookups then run in stretches that only read the shared
 * locator.
 */
#include "truth_locator.h"

#include <algorithm>

#include "hex_inverse.h"
#include "stretches.h"

TruthLocator BuildTruthLocator(const Mesh& prototype, const SearchRegion& region) {
  TruthLocator locator;
  locator.prototype = &prototype;
  locator.grid = BuildElementGrid(prototype, region);
  return locator;
}

int32_t LocateHolder(const TruthLocator& locator, double x, double y, double z) {
  const ElementGrid& grid = locator.grid;
  const int64_t cell = GridCellOf(grid, x, y, z);
  if (cell < 0) return kOutsidePrototype;
  const Mesh& mesh = *locator.prototype;
  const double point[3] = {x, y, z};
  // Members are in ascending order: the first holder is the lowest-numbered.
  const int64_t end = grid.cellStart[static_cast<size_t>(cell + 1)];
  for (int64_t i = grid.cellStart[static_cast<size_t>(cell)]; i < end; ++i) {
    const int32_t e = grid.members[static_cast<size_t>(i)];
    // Tested first, since it spares gathering the nodes and running HexHolds for an element whose
    // bounds already exclude the point.
    if (!InBounds(grid, e, x, y, z)) continue;
    HexNodes nodes;
    const int32_t* numbers = &mesh.elemNodes[static_cast<size_t>(e) * kNodesPerElement];
    for (int m = 0; m < kNodesPerElement; ++m) {
      const size_t n = static_cast<size_t>(numbers[m] - 1);
      nodes[m][0] = mesh.x[n];
      nodes[m][1] = mesh.y[n];
      nodes[m][2] = mesh.z[n];
    }
    if (HexHolds(nodes, point)) return e;
  }
  return kOutsidePrototype;
}

BulkVector<int32_t> LocateCentroids(const TruthLocator& locator, const Mesh& target) {
  // A negative count becomes 0; cast to size_t it would ask for an enormous array.
  const int32_t kel = std::max(target.kel, 0);
  BulkVector<int32_t> holders;
  ResizeForBulk(holders, static_cast<size_t>(kel));
  ForStretches(kel, [&](int32_t first, int32_t last) {
    for (int32_t e = first; e < last; ++e) {
      const size_t i = static_cast<size_t>(e);
      // Each element writes only its own slot, so stretches need no lock and their order cannot
      // change the result.
      holders[i] = LocateHolder(locator, target.xc[i], target.yc[i], target.zc[i]);
    }
  });
  return holders;
}

namespace {

// The box of the target's centroids, in fixed parts across the threads (a
// centroid that is not a number is in no box and meets no element).
SearchRegion CentroidBox(const Mesh& target) {
  constexpr int32_t kParts = 8;
  const int32_t kel = std::max(target.kel, 0);
  SearchRegion boxes[kParts];
  for (SearchRegion& box : boxes) {
    // Swapping the default bounds turns the box inside out, so the first centroid replaces both
    // ends, and a part with no elements adds nothing to the merge.
    for (int c = 0; c < 3; ++c) std::swap(box.lo[c], box.hi[c]);
  }
  ForParts(kParts, [&](int32_t part) {
    // The product is formed in 64 bits because kel * 8 can overflow 32. With kel = 10, part 3
    // covers 3 to 4 and part 4 starts at 5, leaving no gap or overlap.
    const size_t first = static_cast<size_t>(int64_t{kel} * part / kParts);
    const size_t last = static_cast<size_t>(int64_t{kel} * (part + 1) / kParts);
    const float* axes[3] = {target.xc.data(), target.yc.data(), target.zc.data()};
    SearchRegion& box = boxes[part];
    for (int c = 0; c < 3; ++c) {
      double lo = box.lo[c], hi = box.hi[c];
      for (size_t i = first; i < last; ++i) {
        const double v = axes[c][i];
        // Both comparisons are false for a NaN, which therefore leaves the bounds as they were.
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
      }
      box.lo[c] = lo;
      box.hi[c] = hi;
    }
  });
  SearchRegion region = boxes[0];
  for (const SearchRegion& box : boxes) {
    for (int c = 0; c < 3; ++c) {
      region.lo[c] = std::min(region.lo[c], box.lo[c]);
      region.hi[c] = std::max(region.hi[c], box.hi[c]);
    }
  }
  return region;
}

}  // namespace

BulkVector<int32_t> LocateTargetCentroids(const Mesh& prototype, const Mesh& target) {
  const TruthLocator locator = BuildTruthLocator(prototype, CentroidBox(target));
  return LocateCentroids(locator, target);
}
