#include "transfer/box_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "recio/work_threads.h"
#include "transfer/box_tests.h"

namespace {

// Widest box extent for which no difference of two centroids inside it can
// round beyond the largest single (about 3.4e38).
constexpr double kSafeExtent = 1.0e38;

// A difference d passes when single(d) <= tol. Rounding to single moves d by
// at most a relative 2^-24 (or 2^-150 absolute near zero) and forming it in
// double by 2^-53, so every passing difference is within this radius.
double SearchRadius(float tolerance) {
  const double t = static_cast<double>(tolerance);
  return t * (1.0 + 0x1p-20) + 0x1p-140;
}

int32_t CellOf(const BoxIndex& index, int axis, double value) {
  // Monotone in value (a subtraction and a multiplication by a positive
  // constant, each rounded), so a point between two others never falls outside
  // their cells; values beyond the grid fall into its first or last cell.
  const double offset = (value - index.origin[axis]) * index.inverseCellSize[axis];
  if (!(offset > 0.0)) return 0;
  if (offset >= static_cast<double>(index.cells[axis] - 1)) return index.cells[axis] - 1;
  return static_cast<int32_t>(offset);
}

int64_t CellNumber(const BoxIndex& index, int32_t cx, int32_t cy, int32_t cz) {
  return (static_cast<int64_t>(cz) * index.cells[1] + cy) * index.cells[0] + cx;
}

// Cells per axis: no narrower than twice the search radius, so a target looks
// at no more than two cells per axis, and no more cells in all than a few per
// prototype element, so that memory stays proportional to the mesh.
void ChooseCells(BoxIndex& index, const double extent[3], size_t members) {
  const double limit = std::max(64.0, 4.0 * static_cast<double>(members));
  double want[3];
  double total = 1.0;
  for (int a = 0; a < 3; ++a) {
    want[a] = std::clamp(std::floor(extent[a] / (2.0 * index.radius[a])), 1.0, limit);
    total *= want[a];
  }
  if (total > limit) {
    const double shrink = std::cbrt(limit / total);
    for (int a = 0; a < 3; ++a) want[a] = std::max(1.0, std::floor(want[a] * shrink));
  }
  for (int a = 0; a < 3; ++a) {
    index.cells[a] = static_cast<int32_t>(want[a]);
    index.inverseCellSize[a] = extent[a] > 0.0 ? want[a] / extent[a] : 0.0;
  }
}

}  // namespace

bool BuildBoxIndex(const ZoneBox& box, const Mesh& prototype, BoxIndex& index, const BoxMasks* masks,
                   int32_t boxNumber) {
  const float lower[3] = {box.xmin, box.ymin, box.zmin};
  const float upper[3] = {box.xmax, box.ymax, box.zmax};
  const float tolerance[3] = {box.dx, box.dy, box.dz};
  for (int a = 0; a < 3; ++a) {
    if (!(static_cast<double>(upper[a]) - static_cast<double>(lower[a]) <= kSafeExtent)) return false;
  }

  index.empty = true;
  index.firstTrap = -1;
  std::vector<int32_t>& inside = index.inside;
  inside.clear();
  const int32_t kel = std::max<int32_t>(prototype.kel, 0);
  const bool useMasks = masks != nullptr && boxNumber >= 1 && boxNumber <= masks->boxCount;
  const std::vector<int32_t>* listed = useMasks ? &masks->members[boxNumber - 1] : nullptr;
  size_t next = 0;  // the first listed member not yet taken
  for (int32_t first = 0; first < kel; first += kStretch) {
    const int32_t last = std::min(kel, first + kStretch);
    if (useMasks && !masks->Raised(first)) {
      while (next < listed->size() && (*listed)[next] < last) inside.push_back((*listed)[next++]);
      continue;
    }
    for (int32_t j = first; j < last; ++j) {
      const size_t s = static_cast<size_t>(j);
      const BoxOutcome outcome = ClassifyInsideBox(box, prototype.xc[s], prototype.yc[s], prototype.zc[s]);
      if (outcome == BoxOutcome::Inside) {
        inside.push_back(j);
      } else if (outcome == BoxOutcome::Traps && index.firstTrap < 0) {
        index.firstTrap = j;
      }
    }
  }
  // The members' centroids are numbers (they lie inside the box), so these
  // comparisons cannot trap.
  double low[3] = {0.0, 0.0, 0.0};
  double high[3] = {0.0, 0.0, 0.0};
  if (!inside.empty()) {
    const float* axes[3] = {prototype.xc.data(), prototype.yc.data(), prototype.zc.data()};
    for (int a = 0; a < 3; ++a) {
      float lo = axes[a][inside[0]];
      float hi = lo;
      for (const int32_t j : inside) {
        lo = std::min(lo, axes[a][j]);
        hi = std::max(hi, axes[a][j]);
      }
      low[a] = static_cast<double>(lo);
      high[a] = static_cast<double>(hi);
    }
  }
  if (inside.empty()) return true;
  for (int a = 0; a < 3; ++a) {
    if (tolerance[a] < 0.0f) return true;  // no difference is negative: nothing can match
  }

  double extent[3];
  for (int a = 0; a < 3; ++a) {
    index.origin[a] = low[a];
    index.radius[a] = SearchRadius(tolerance[a]);
    extent[a] = high[a] - low[a];
  }
  ChooseCells(index, extent, inside.size());
  const int64_t cellCount = int64_t{index.cells[0]} * index.cells[1] * index.cells[2];

  // Counting sort by cell; stable, so each cell lists its elements in ascending order.
  std::vector<int32_t>& cellOf = index.cellOf;
  cellOf.resize(inside.size());
  index.cellStart.assign(static_cast<size_t>(cellCount) + 1, 0);
  for (size_t n = 0; n < inside.size(); ++n) {
    const size_t s = static_cast<size_t>(inside[n]);
    cellOf[n] = static_cast<int32_t>(CellNumber(index, CellOf(index, 0, prototype.xc[s]),
                                                CellOf(index, 1, prototype.yc[s]),
                                                CellOf(index, 2, prototype.zc[s])));
    ++index.cellStart[static_cast<size_t>(cellOf[n]) + 1];
  }
  for (size_t c = 1; c < index.cellStart.size(); ++c) index.cellStart[c] += index.cellStart[c - 1];
  index.members.resize(inside.size());
  std::vector<int32_t>& fill = index.fill;
  fill.assign(index.cellStart.begin(), index.cellStart.end() - 1);
  for (size_t n = 0; n < inside.size(); ++n) {
    const size_t s = static_cast<size_t>(inside[n]);
    index.members[static_cast<size_t>(fill[static_cast<size_t>(cellOf[n])]++)] = {
        inside[n], prototype.xc[s], prototype.yc[s], prototype.zc[s]};
  }
  index.empty = false;
  return true;
}

int32_t FirstMatchIndexed(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, float xi,
                          float yi, float zi) {
  int32_t best = std::numeric_limits<int32_t>::max();
  if (!index.empty) {
    const double point[3] = {xi, yi, zi};
    int32_t lo[3], hi[3];
    for (int a = 0; a < 3; ++a) {
      lo[a] = CellOf(index, a, point[a] - index.radius[a]);
      hi[a] = CellOf(index, a, point[a] + index.radius[a]);
    }
    for (int32_t cz = lo[2]; cz <= hi[2]; ++cz) {
      for (int32_t cy = lo[1]; cy <= hi[1]; ++cy) {
        for (int32_t cx = lo[0]; cx <= hi[0]; ++cx) {
          const size_t c = static_cast<size_t>(CellNumber(index, cx, cy, cz));
          const CellMember* member = index.members.data() + index.cellStart[c];
          const CellMember* end = index.members.data() + index.cellStart[c + 1];
          for (; member != end && member->element < best; ++member) {
            if (WithinTolerance(box, xi, yi, zi, member->x, member->y, member->z)) {
              best = member->element;
              break;
            }
          }
        }
      }
    }
  }
  if (index.firstTrap >= 0 && index.firstTrap < best) {
    // The full scan would reach this element's box test first; let it trap here.
    const size_t s = static_cast<size_t>(index.firstTrap);
    volatile bool inside = InsideBox(box, prototype.xc[s], prototype.yc[s], prototype.zc[s]);
    (void)inside;
  }
  return best == std::numeric_limits<int32_t>::max() ? -1 : best;
}
