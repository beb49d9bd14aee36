#include "point_buckets.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "stretches.h"

namespace {

// About this many points per cell.
constexpr double kPerCell = 4.0;
constexpr int32_t kMaxCellsPerAxis = 1 << 20;

// The points are cut into this many groups, fixed whatever the thread count;
// each counts its points per cell and then writes them at offsets that put
// the groups in order, so that a cell lists its points in ascending number.
constexpr int32_t kGroups = 4;

struct Range {
  int32_t first, last;
};

Range GroupOf(int32_t count, int32_t g) {
  return {static_cast<int32_t>(int64_t{count} * g / kGroups),
          static_cast<int32_t>(int64_t{count} * (g + 1) / kGroups)};
}

constexpr float kHuge = std::numeric_limits<float>::max();

// Not a number fails every comparison, and an infinity is beyond the largest.
bool Finite(float x, float y, float z) {
  return std::fabs(x) <= kHuge && std::fabs(y) <= kHuge && std::fabs(z) <= kHuge;
}

int64_t CellOf(const PointBuckets& b, float x, float y, float z) {
  return (int64_t{AxisCell(b, 2, z)} * b.cells[1] + AxisCell(b, 1, y)) * b.cells[0] + AxisCell(b, 0, x);
}

// The box of the finite points and how many there are.
int64_t FindBox(const float* x, const float* y, const float* z, int32_t count, PointBuckets& b) {
  struct Part {
    int64_t count = 0;
    float lo[3] = {kHuge, kHuge, kHuge}, hi[3] = {-kHuge, -kHuge, -kHuge};
  };
  Part parts[kGroups];
  ForParts(kGroups, [&](int32_t g) {
    const Range r = GroupOf(count, g);
    float lx = kHuge, ly = kHuge, lz = kHuge, hx = -kHuge, hy = -kHuge, hz = -kHuge;
    int64_t n = 0;
    for (int32_t i = r.first; i < r.last; ++i) {
      const float px = x[i], py = y[i], pz = z[i];
      const bool finite = Finite(px, py, pz);
      n += finite ? 1 : 0;
      lx = finite && px < lx ? px : lx;
      ly = finite && py < ly ? py : ly;
      lz = finite && pz < lz ? pz : lz;
      hx = finite && px > hx ? px : hx;
      hy = finite && py > hy ? py : hy;
      hz = finite && pz > hz ? pz : hz;
    }
    parts[g] = Part{n, {lx, ly, lz}, {hx, hy, hz}};
  });
  int64_t total = 0;
  for (int c = 0; c < 3; ++c) {
    b.lo[c] = kHuge;
    b.hi[c] = -kHuge;
  }
  for (const Part& part : parts) {
    for (int c = 0; c < 3; ++c) {
      b.lo[c] = std::min(b.lo[c], part.lo[c]);
      b.hi[c] = std::max(b.hi[c], part.hi[c]);
    }
    total += part.count;
  }
  return total;
}

// Cubic cells of about kPerCell points each over the axes that are not flat,
// and never many more cells than points, however thin the box.
void ChooseCells(int64_t points, PointBuckets& b) {
  double volume = 1.0;
  int dims = 0;
  for (int c = 0; c < 3; ++c) {
    if (b.hi[c] > b.lo[c]) {
      volume *= static_cast<double>(b.hi[c]) - static_cast<double>(b.lo[c]);
      ++dims;
    }
  }
  const double size = dims == 0 ? 0.0 : std::pow(volume * kPerCell / static_cast<double>(points), 1.0 / dims);
  for (int c = 0; c < 3; ++c) {
    const double extent = static_cast<double>(b.hi[c]) - static_cast<double>(b.lo[c]);
    b.cells[c] =
        size > 0.0 && extent > 0.0
            ? static_cast<int32_t>(std::clamp(std::ceil(extent / size), 1.0, double{kMaxCellsPerAxis}))
            : 1;
  }
  const double limit = 2.0 * static_cast<double>(points) / kPerCell + 8.0;
  while (static_cast<double>(b.cells[0]) * b.cells[1] * b.cells[2] > limit) {
    for (int32_t& n : b.cells) n = std::max(1, n / 2);
  }
  for (int c = 0; c < 3; ++c) {
    const double extent = static_cast<double>(b.hi[c]) - static_cast<double>(b.lo[c]);
    b.inverseCellSize[c] = extent > 0.0 ? b.cells[c] / extent : 0.0;
  }
}

}  // namespace

PointBuckets BucketPoints(const float* x, const float* y, const float* z, int32_t count) {
  PointBuckets b;
  count = std::max(count, 0);
  const int64_t points = FindBox(x, y, z, count, b);
  if (points == 0) return b;
  ChooseCells(points, b);
  const int64_t cellCount = int64_t{b.cells[0]} * b.cells[1] * b.cells[2];
  // Per group and cell: first the count of points, then where they go (no
  // more points than an int32_t counts).
  std::vector<int32_t> at(static_cast<size_t>(kGroups * cellCount), 0);
  ForParts(kGroups, [&](int32_t g) {
    int32_t* counts = &at[static_cast<size_t>(g * cellCount)];
    const Range r = GroupOf(count, g);
    for (int32_t i = r.first; i < r.last; ++i) {
      if (Finite(x[i], y[i], z[i])) ++counts[CellOf(b, x[i], y[i], z[i])];
    }
  });
  ResizeForBulk(b.cellStart, static_cast<size_t>(cellCount + 1));
  int32_t run = 0;
  for (int64_t c = 0; c < cellCount; ++c) {
    b.cellStart[static_cast<size_t>(c)] = run;
    for (int32_t g = 0; g < kGroups; ++g) {
      int32_t& slot = at[static_cast<size_t>(g * cellCount + c)];
      const int32_t n = slot;
      slot = run;
      run += n;
    }
  }
  b.cellStart[static_cast<size_t>(cellCount)] = run;
  ResizeForBulk(b.x, static_cast<size_t>(run));
  ResizeForBulk(b.y, static_cast<size_t>(run));
  ResizeForBulk(b.z, static_cast<size_t>(run));
  ResizeForBulk(b.number, static_cast<size_t>(run));
  ForParts(kGroups, [&](int32_t g) {
    int32_t* next = &at[static_cast<size_t>(g * cellCount)];
    const Range r = GroupOf(count, g);
    for (int32_t i = r.first; i < r.last; ++i) {
      if (!Finite(x[i], y[i], z[i])) continue;
      const size_t to = static_cast<size_t>(next[CellOf(b, x[i], y[i], z[i])]++);
      b.x[to] = x[i];
      b.y[to] = y[i];
      b.z[to] = z[i];
      b.number[to] = i;
    }
  });
  return b;
}
