/*
 * Sorts centroids into the cells of a box-shaped grid, then answers nearest-centroid queries from
 * it. AxisCell places both the centroids during the build and the query points later, so the two
 * agree on cell borders. The grid keeps element numbers but no coordinates, so a query must be
 * given the same mesh, with unchanged centroids, that the grid was built from. Queries only read
 * the grid, and the batch form runs the single query over stretches of an index list.
 */
#include "truth/nearest_centroid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "truth/stretches.h"

namespace {

// About this many centroids per cell.
constexpr double kPerCell = 2.0;
constexpr int32_t kMaxCellsPerAxis = 1 << 20;

// Values beyond the grid go to its end cells: with origin 0, size 0.5 and 4 cells, 1.3 gives cell
// 2, 9 gives cell 3 and -1 gives cell 0.
int32_t AxisCell(const CentroidGrid& grid, int c, double v) {
  const double at = grid.cellSize[c] > 0.0 ? (v - grid.origin[c]) / grid.cellSize[c] : 0.0;
  // Written as a negation so that NaN also ends here; converting it to an integer would be
  // undefined.
  if (!(at >= 0.0)) return 0;
  // Truncation is the floor of a value that is not negative.
  return static_cast<int32_t>(std::min(at, static_cast<double>(grid.cells[c] - 1)));
}

double Distance2(const Mesh& prototype, int32_t j, double x, double y, double z) {
  const size_t s = static_cast<size_t>(j);
  const double dx = static_cast<double>(prototype.xc[s]) - x;
  const double dy = static_cast<double>(prototype.yc[s]) - y;
  const double dz = static_cast<double>(prototype.zc[s]) - z;
  return dx * dx + dy * dy + dz * dz;
}

}  // namespace

CentroidGrid BuildCentroidGrid(const Mesh& prototype) {
  CentroidGrid grid;
  const int32_t kel = std::max(prototype.kel, 0);
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
  for (int32_t e = 0; e < kel; ++e) {
    const size_t s = static_cast<size_t>(e);
    const double p[3] = {prototype.xc[s], prototype.yc[s], prototype.zc[s]};
    for (int c = 0; c < 3; ++c) {
      lo[c] = e == 0 ? p[c] : std::min(lo[c], p[c]);
      hi[c] = e == 0 ? p[c] : std::max(hi[c], p[c]);
    }
  }
  // Cubic cells, about kPerCell centroids each over the extent that is not flat.
  double volume = 1.0;
  // Flat axes are left out of the product, which would otherwise be zero; the root below is taken
  // over the remaining axes.
  int dims = 0;
  for (int c = 0; c < 3; ++c) {
    if (hi[c] > lo[c]) {
      volume *= hi[c] - lo[c];
      ++dims;
    }
  }
  // For 1000 centroids in a 10 x 10 x 10 cube this is the cube root of 2, about 1.26, which gives
  // 8 cells per axis.
  const double size = dims == 0 || kel == 0 ? 0.0 : std::pow(volume * kPerCell / kel, 1.0 / dims);
  for (int c = 0; c < 3; ++c) {
    grid.origin[c] = lo[c];
    const double extent = hi[c] - lo[c];
    grid.cells[c] =
        size > 0.0 && extent > 0.0
            ? static_cast<int32_t>(std::clamp(std::ceil(extent / size), 1.0, double{kMaxCellsPerAxis}))
            : 1;
    // Refitted so that whole cells span the extent exactly: 10 / 8 = 1.25 in that example.
    grid.cellSize[c] = extent > 0.0 ? extent / grid.cells[c] : 0.0;
  }
  const int64_t cellCount = int64_t{grid.cells[0]} * grid.cells[1] * grid.cells[2];
  std::vector<int64_t> cellOf(static_cast<size_t>(kel));
  grid.cellStart.assign(static_cast<size_t>(cellCount + 1), 0);
  for (int32_t e = 0; e < kel; ++e) {
    const size_t s = static_cast<size_t>(e);
    const int64_t cell =
        (int64_t{AxisCell(grid, 2, prototype.zc[s])} * grid.cells[1] + AxisCell(grid, 1, prototype.yc[s])) *
            grid.cells[0] +
        AxisCell(grid, 0, prototype.xc[s]);
    cellOf[s] = cell;
    // Counted one place ahead, so that the running sum leaves starts: counts 2, 0, 3 are stored as
    // 0, 2, 0, 3 and become 0, 2, 2, 5.
    ++grid.cellStart[static_cast<size_t>(cell + 1)];
  }
  for (int64_t c = 0; c < cellCount; ++c) {
    grid.cellStart[static_cast<size_t>(c + 1)] += grid.cellStart[static_cast<size_t>(c)];
  }
  grid.members.resize(static_cast<size_t>(kel));
  // A copy of the starts to advance while filling, as cellStart itself must stay intact for
  // queries.
  std::vector<int64_t> next(grid.cellStart.begin(), grid.cellStart.end() - 1);
  for (int32_t e = 0; e < kel; ++e) {
    grid.members[static_cast<size_t>(next[static_cast<size_t>(cellOf[static_cast<size_t>(e)])]++)] = e;
  }
  return grid;
}

int32_t NearestCentroid(const CentroidGrid& grid, const Mesh& prototype, double x, double y, double z) {
  if (grid.members.empty()) return -1;
  const double p[3] = {x, y, z};
  int32_t centre[3];
  for (int c = 0; c < 3; ++c) centre[c] = AxisCell(grid, c, p[c]);
  int32_t best = -1;
  double bestDistance = std::numeric_limits<double>::infinity();
  const int32_t widest = std::max({grid.cells[0], grid.cells[1], grid.cells[2]});
  for (int32_t r = 0; r <= widest; ++r) {
    int32_t from[3], to[3];
    for (int c = 0; c < 3; ++c) {
      from[c] = std::max(0, centre[c] - r);
      to[c] = std::min(grid.cells[c] - 1, centre[c] + r);
    }
    // The shell of cells at ring distance r: whole rows where k or j is on
    // it, otherwise only the two ends of the row.
    const auto visit = [&](int64_t cell) {
      const int64_t end = grid.cellStart[static_cast<size_t>(cell + 1)];
      for (int64_t m = grid.cellStart[static_cast<size_t>(cell)]; m < end; ++m) {
        const int32_t e = grid.members[static_cast<size_t>(m)];
        const double d = Distance2(prototype, e, x, y, z);
        // Cells are not visited in element order, so a tie must be settled by number here.
        if (d < bestDistance || (d == bestDistance && e < best)) {
          bestDistance = d;
          best = e;
        }
      }
    };
    for (int32_t k = from[2]; k <= to[2]; ++k) {
      for (int32_t j = from[1]; j <= to[1]; ++j) {
        const int64_t row = (int64_t{k} * grid.cells[1] + j) * grid.cells[0];
        if (std::abs(k - centre[2]) == r || std::abs(j - centre[1]) == r) {
          for (int32_t i = from[0]; i <= to[0]; ++i) visit(row + i);
        } else {
          if (centre[0] - r >= 0) visit(row + centre[0] - r);
          if (r > 0 && centre[0] + r < grid.cells[0]) visit(row + centre[0] + r);
        }
      }
    }
    // Nearest distance from the point to any cell not yet searched; a
    // centroid there is at least that far (a hair is taken off for rounding).
    double reach = std::numeric_limits<double>::infinity();
    // Only sides with cells left beyond the ring count. With origin 0, size 1, 10 cells, p = 3.2
    // and r = 1, the sides lie 1.2 and 1.8 away, so reach is 1.2.
    for (int c = 0; c < 3; ++c) {
      if (centre[c] - r > 0) {
        reach = std::min(reach, p[c] - (grid.origin[c] + (centre[c] - r) * grid.cellSize[c]));
      }
      if (centre[c] + r < grid.cells[c] - 1) {
        reach = std::min(reach, grid.origin[c] + (centre[c] + r + 1) * grid.cellSize[c] - p[c]);
      }
    }
    if (reach == std::numeric_limits<double>::infinity()) break;  // the whole grid is searched
    // A reach below zero would square to a positive number and could end the search too early.
    reach = std::max(0.0, reach) * (1.0 - 1e-9);
    // Strictly greater, because an equally distant centroid with a lower number may still lie in
    // the next ring.
    if (best >= 0 && reach * reach > bestDistance) break;
  }
  return best;
}

void NearestCentroids(const CentroidGrid& grid, const Mesh& prototype, const Mesh& target,
                      const std::vector<int32_t>& which, std::vector<int32_t>& out) {
  const int32_t count = static_cast<int32_t>(which.size());
  ForStretches(count, [&](int32_t first, int32_t last) {
    for (int32_t i = first; i < last; ++i) {
      const size_t e = static_cast<size_t>(which[static_cast<size_t>(i)]);
      // Stored by element number, not by position in the list, so out must already be long enough;
      // entries not listed keep their values.
      out[e] = NearestCentroid(grid, prototype, target.xc[e], target.yc[e], target.zc[e]);
    }
  });
}
