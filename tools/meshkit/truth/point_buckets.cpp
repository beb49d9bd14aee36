#include "truth/point_buckets.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "base/kernel_targets.h"
#include "truth/stretches.h"

namespace {

// About this many points per cell.
constexpr double kPerCell = 4.0;
constexpr int32_t kMaxCellsPerAxis = 1 << 20;

// The points are cut into this many groups, fixed whatever the thread count;
// each counts its points per cell and then writes them at offsets that put
// the groups in order, so that a cell lists its points in ascending number.
constexpr int32_t kGroups = 2;

constexpr float kHuge = std::numeric_limits<float>::max();

constexpr uint32_t kNoCell = std::numeric_limits<uint32_t>::max();

// The cells of kCellLanes points, or kNoCell for a point left out, four lanes
// at a time in GCC's vector types (no branches; a point left out goes through
// the arithmetic and is then put at the origin). The cells number fewer than
// kNoCell.
constexpr int kCellLanes = 16;
using Floats = float __attribute__((vector_size(16)));
using Doubles = double __attribute__((vector_size(32)));
using DoubleMask = int64_t __attribute__((vector_size(32)));
using Ints = int32_t __attribute__((vector_size(16)));
using Cells = uint32_t __attribute__((vector_size(16)));

FILL_KERNEL_TARGETS
void CellLanes(const PointBuckets& b, const float* x, const float* y, const float* z, uint32_t* cellOf) {
  const float* axes[3] = {x, y, z};
  for (int i = 0; i < kCellLanes; i += 4) {
    Doubles at[3];
    DoubleMask kept = {-1, -1, -1, -1};
    for (int c = 0; c < 3; ++c) {
      Floats f;
      std::memcpy(&f, axes[c] + i, sizeof f);
      const Doubles p = __builtin_convertvector(f, Doubles);
      kept &= (p >= static_cast<double>(b.keepLo[c])) & (p <= static_cast<double>(b.keepHi[c]));
      at[c] = (p - static_cast<double>(b.lo[c])) * b.inverseCellSize[c];
    }
    Cells index[3];
    for (int c = 0; c < 3; ++c) {
      // Truncation is the floor of a value that is not negative.
      const Ints cell = __builtin_convertvector(kept ? at[c] : Doubles{}, Ints);
      const int32_t top = b.cells[c] - 1;
      index[c] = (Cells)(cell < top ? cell : Ints{top, top, top, top});
    }
    const uint32_t nx = static_cast<uint32_t>(b.cells[0]), ny = static_cast<uint32_t>(b.cells[1]);
    const Cells cell = (index[2] * ny + index[1]) * nx + index[0];
    const Ints inside = __builtin_convertvector(kept, Ints);
    const Cells result = inside != 0 ? cell : Cells{kNoCell, kNoCell, kNoCell, kNoCell};
    std::memcpy(cellOf + i, &result, sizeof result);
  }
}

// The cells of points first .. last - 1, the last few through a padded copy.
void CellsOf(const PointBuckets& b, const float* x, const float* y, const float* z, int32_t first,
             int32_t last, uint32_t* cellOf) {
  int32_t i = first;
  for (; i + kCellLanes <= last; i += kCellLanes) CellLanes(b, x + i, y + i, z + i, cellOf + i);
  if (i == last) return;
  float px[kCellLanes] = {}, py[kCellLanes] = {}, pz[kCellLanes] = {};
  uint32_t cells[kCellLanes];
  const int32_t n = last - i;
  for (int32_t l = 0; l < n; ++l) {
    px[l] = x[i + l];
    py[l] = y[i + l];
    pz[l] = z[i + l];
  }
  CellLanes(b, px, py, pz, cells);
  for (int32_t l = 0; l < n; ++l) cellOf[i + l] = cells[l];
}

// The box of the points first .. last - 1 that are kept and how many there
// are, kExtentLanes at a time in GCC's vector types (the last few through a
// copy padded with points that are not finite, which none keeps).
constexpr int kExtentLanes = 8;

FILL_KERNEL_TARGETS
void PointExtent(const float* x, const float* y, const float* z, int32_t first, int32_t last,
                 const PointBuckets& b, int64_t& count, float (&lo)[3], float (&hi)[3]) {
  using Many = float __attribute__((vector_size(4 * kExtentLanes)));
  using ManyMask = int32_t __attribute__((vector_size(4 * kExtentLanes)));
  const float* axes[3] = {x, y, z};
  Many low[3], high[3];
  for (int c = 0; c < 3; ++c) {
    low[c] = Many{} + kHuge;
    high[c] = Many{} - kHuge;
  }
  ManyMask keptCount = {};
  for (int32_t i = first; i < last; i += kExtentLanes) {
    Many p[3];
    if (i + kExtentLanes <= last) {
      for (int c = 0; c < 3; ++c) std::memcpy(&p[c], axes[c] + i, sizeof p[c]);
    } else {
      for (int c = 0; c < 3; ++c) {
        p[c] = Many{} + std::numeric_limits<float>::infinity();
        for (int32_t k = i; k < last; ++k) p[c][k - i] = axes[c][k];
      }
    }
    ManyMask kept = ManyMask{} - 1;
    for (int c = 0; c < 3; ++c) kept &= (p[c] >= b.keepLo[c]) & (p[c] <= b.keepHi[c]);
    // A point left out moves neither limit.
    for (int c = 0; c < 3; ++c) {
      low[c] = kept != 0 && p[c] < low[c] ? p[c] : low[c];
      high[c] = kept != 0 && p[c] > high[c] ? p[c] : high[c];
    }
    keptCount -= kept;
  }
  for (int c = 0; c < 3; ++c) {
    float l = kHuge, h = -kHuge;
    for (int k = 0; k < kExtentLanes; ++k) {
      l = low[c][k] < l ? low[c][k] : l;
      h = high[c][k] > h ? high[c][k] : h;
    }
    lo[c] = l;
    hi[c] = h;
  }
  int64_t n = 0;
  for (int k = 0; k < kExtentLanes; ++k) n += keptCount[k];
  count = n;
}

// The box of the points kept and how many there are.
int64_t FindBox(const float* x, const float* y, const float* z, int32_t count, PointBuckets& b) {
  struct Part {
    int64_t count = 0;
    float lo[3] = {kHuge, kHuge, kHuge}, hi[3] = {-kHuge, -kHuge, -kHuge};
  };
  Part parts[kGroups];
  ForParts(kGroups, [&](int32_t g) {
    const PartRange r = PartOf(count, kGroups, g);
    Part& part = parts[g];
    PointExtent(x, y, z, r.first, r.last, b, part.count, part.lo, part.hi);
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

// Cells as wide as asked on each axis where a width is given, elsewhere
// cubic cells of about kPerCell points each over the axes that are not flat;
// and never more cells than points, however thin the box.
void ChooseCells(int64_t points, const double (&width)[3], PointBuckets& b) {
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
    const double wide = width[c] > 0.0 ? width[c] : size;
    b.cells[c] =
        wide > 0.0 && extent > 0.0
            ? static_cast<int32_t>(std::clamp(std::ceil(extent / wide), 1.0, double{kMaxCellsPerAxis}))
            : 1;
  }
  const double limit = static_cast<double>(points) + 8.0;
  const double product = static_cast<double>(b.cells[0]) * b.cells[1] * b.cells[2];
  if (product > limit) {
    const double shrink = std::cbrt(product / limit);
    for (int32_t& n : b.cells) n = std::max(1, static_cast<int32_t>(n / shrink));
  }
  while (static_cast<double>(b.cells[0]) * b.cells[1] * b.cells[2] > limit) {
    for (int32_t& n : b.cells) n = std::max(1, n / 2);
  }
  for (int c = 0; c < 3; ++c) {
    const double extent = static_cast<double>(b.hi[c]) - static_cast<double>(b.lo[c]);
    b.inverseCellSize[c] = extent > 0.0 ? b.cells[c] / extent : 0.0;
  }
}

}  // namespace

PointBuckets BucketPoints(const float* x, const float* y, const float* z, int32_t count,
                          const double (&cellWidth)[3], const float (&keepLo)[3], const float (&keepHi)[3]) {
  PointBuckets b;
  for (int c = 0; c < 3; ++c) {
    b.keepLo[c] = keepLo[c];
    b.keepHi[c] = keepHi[c];
  }
  count = std::max(count, 0);
  const int64_t points = FindBox(x, y, z, count, b);
  if (points == 0) return b;
  ChooseCells(points, cellWidth, b);
  const int64_t cellCount = int64_t{b.cells[0]} * b.cells[1] * b.cells[2];
  // Per group and cell: first the count of points, then where they go (no
  // more points than an int32_t counts).
  std::vector<int32_t> at(static_cast<size_t>(kGroups * cellCount), 0);
  HugePageVector<uint32_t> cellOf;
  ResizeOnHugePages(cellOf, static_cast<size_t>(count));
  ForParts(kGroups, [&](int32_t g) {
    int32_t* counts = &at[static_cast<size_t>(g * cellCount)];
    const PartRange r = PartOf(count, kGroups, g);
    CellsOf(b, x, y, z, r.first, r.last, cellOf.data());
    for (int32_t i = r.first; i < r.last; ++i) {
      const uint32_t cell = cellOf[static_cast<size_t>(i)];
      if (cell != kNoCell) ++counts[cell];
    }
  });
  ResizeOnHugePages(b.cellStart, static_cast<size_t>(cellCount + 1));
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
  ResizeOnHugePages(b.x, static_cast<size_t>(run));
  ResizeOnHugePages(b.y, static_cast<size_t>(run));
  ResizeOnHugePages(b.z, static_cast<size_t>(run));
  ResizeOnHugePages(b.number, static_cast<size_t>(run));
  ForParts(kGroups, [&](int32_t g) {
    int32_t* next = &at[static_cast<size_t>(g * cellCount)];
    const PartRange r = PartOf(count, kGroups, g);
    for (int32_t i = r.first; i < r.last; ++i) {
      const uint32_t cell = cellOf[static_cast<size_t>(i)];
      if (cell == kNoCell) continue;
      const size_t to = static_cast<size_t>(next[cell]++);
      b.x[to] = x[i];
      b.y[to] = y[i];
      b.z[to] = z[i];
      b.number[to] = i;
    }
  });
  return b;
}

// Lane by lane in GCC's vector types: where a box misses, its cells come out
// of the arithmetic unused (its clamped limits still lie in the points' box,
// so the arithmetic stays in range).
namespace {

// Compiled for each instruction set, and picked at start-up: the clones are
// kept to this file, as clang resolves them only where they are defined.
FILL_KERNEL_TARGETS
void CellSpansClones(const PointBuckets& b, const float (&box)[6][kSpanLanes],
                     int32_t (&first)[3][kSpanLanes], int32_t (&last)[3][kSpanLanes],
                     int32_t (&meets)[kSpanLanes]) {
  using Wide = float __attribute__((vector_size(4 * kSpanLanes)));
  using WideMask = int32_t __attribute__((vector_size(4 * kSpanLanes)));
  WideMask meet = WideMask{} + (b.number.empty() ? 0 : -1);
  for (int c = 0; c < 3; ++c) {
    const float lo = b.lo[c], hi = b.hi[c];
    Wide from, to;
    std::memcpy(&from, box[c], sizeof from);
    std::memcpy(&to, box[c + 3], sizeof to);
    meet &= (to >= lo) & (from <= hi);
    Wide low = from > lo ? from : Wide{} + lo;
    Wide high = to < hi ? to : Wide{} + hi;
    low = low < hi ? low : Wide{} + hi;
    high = high > lo ? high : Wide{} + lo;
    const double origin = lo, inverse = b.inverseCellSize[c];
    const int32_t top = b.cells[c] - 1;
    for (int half = 0; half < kSpanLanes; half += 4) {
      Floats lowHalf, highHalf;
      std::memcpy(&lowHalf, reinterpret_cast<const float*>(&low) + half, sizeof lowHalf);
      std::memcpy(&highHalf, reinterpret_cast<const float*>(&high) + half, sizeof highHalf);
      // Truncation is the floor of a value that is not negative.
      Ints f = __builtin_convertvector((__builtin_convertvector(lowHalf, Doubles) - origin) * inverse, Ints);
      Ints t = __builtin_convertvector((__builtin_convertvector(highHalf, Doubles) - origin) * inverse, Ints);
      f = f < top ? f : Ints{} + top;
      t = t < top ? t : Ints{} + top;
      std::memcpy(&first[c][half], &f, sizeof f);
      std::memcpy(&last[c][half], &t, sizeof t);
    }
  }
  meet &= 1;
  std::memcpy(meets, &meet, sizeof meets);
}

}  // namespace

void CellSpans(const PointBuckets& b, const float (&box)[6][kSpanLanes], int32_t (&first)[3][kSpanLanes],
               int32_t (&last)[3][kSpanLanes], int32_t (&meets)[kSpanLanes]) {
  CellSpansClones(b, box, first, last, meets);
}
