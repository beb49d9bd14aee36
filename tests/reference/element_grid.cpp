#include "element_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "truth/element_boxes.h"
#include "truth/stretches.h"

namespace {

// Members per element above which the grid is made coarser (elements whose
// boxes span many cells, such as twisted or stretched ones).
constexpr int64_t kMembersPerElement = 16;
constexpr int32_t kMaxCellsPerAxis = 1 << 20;

// floor(v) clamped to [0, top], without a call to floor (the baseline
// instruction set has no rounding instruction).
int32_t CellIndex(double v, double top) {
  if (!(v > 0.0)) return 0;
  if (v >= top) return static_cast<int32_t>(top);
  return static_cast<int32_t>(v);
}

// The range of cells [first, last] along one axis that a bounding box reaches.
void CellRange(const ElementGrid& grid, const float* b, int c, int32_t& first, int32_t& last) {
  const double from = (static_cast<double>(b[c]) - grid.origin[c]) * grid.inverseCellSize[c];
  const double to = (static_cast<double>(b[c + 3]) - grid.origin[c]) * grid.inverseCellSize[c];
  const double top = grid.cells[c] - 1;
  first = CellIndex(from, top);
  last = CellIndex(to, top);
}

// The elements are cut into this many groups, fixed whatever the thread
// count, and the grid is built group by group across the threads: each group
// counts its members per cell, and then writes them at offsets that put the
// groups in order, so that every cell lists its elements in ascending order.
constexpr int32_t kGroups = 8;

PartRange GroupOf(int32_t kel, int32_t g) { return PartOf(kel, kGroups, g); }

// Calls visit(cell) for every cell element e's box reaches.
template <typename Visit>
void ForCellsOf(const ElementGrid& grid, int32_t e, Visit&& visit) {
  int32_t r[6];
  const float* b = &grid.bounds[static_cast<size_t>(e) * 6];
  for (int c = 0; c < 3; ++c) CellRange(grid, b, c, r[c], r[c + 3]);
  for (int32_t k = r[2]; k <= r[5]; ++k) {
    for (int32_t j = r[1]; j <= r[4]; ++j) {
      const int64_t row = (int64_t{k} * grid.cells[1] + j) * grid.cells[0];
      for (int32_t i = r[0]; i <= r[3]; ++i) visit(row + i);
    }
  }
}

// True when element e's box meets the region.
bool Meets(const ElementGrid& grid, const SearchRegion& region, int32_t e) {
  const float* b = &grid.bounds[static_cast<size_t>(e) * 6];
  return b[3] >= region.lo[0] && b[0] <= region.hi[0] && b[4] >= region.lo[1] && b[1] <= region.hi[1] &&
         b[5] >= region.lo[2] && b[2] <= region.hi[2];
}

// The elements whose boxes meet the region, group by group: group g's are
// list[GroupOf(kel, g).first ..] in ascending order, count[g] of them.
struct MeetingElements {
  HugePageVector<int32_t> list;
  int32_t count[kGroups] = {};
  const int32_t* begin(int32_t kel, int32_t g) const { return list.data() + GroupOf(kel, g).first; }
  const int32_t* end(int32_t kel, int32_t g) const { return begin(kel, g) + count[g]; }
};

int64_t CountMembers(const ElementGrid& grid, const MeetingElements& meeting, int32_t kel) {
  int64_t totals[kGroups] = {};
  ForParts(kGroups, [&](int32_t g) {
    int64_t total = 0;
    for (const int32_t* it = meeting.begin(kel, g); it != meeting.end(kel, g); ++it) {
      const int32_t e = *it;
      const float* b = &grid.bounds[static_cast<size_t>(e) * 6];
      int64_t cells = 1;
      for (int c = 0; c < 3; ++c) {
        int32_t first = 0, last = 0;
        CellRange(grid, b, c, first, last);
        cells *= last - first + 1;
      }
      total += cells;
    }
    totals[g] = total;
  });
  int64_t sum = 0;
  for (const int64_t total : totals) sum += total;
  return sum;
}

}  // namespace

ElementGrid BuildElementGrid(const Mesh& mesh, const SearchRegion& region) {
  ElementGrid grid;
  const int32_t kel = std::max(mesh.kel, 0);
  ResizeOnHugePages(grid.bounds, static_cast<size_t>(kel) * 6);
  MeetingElements meeting;
  ResizeOnHugePages(meeting.list, static_cast<size_t>(kel));
  // Each group finds its elements' boxes, and of those that meet the region
  // their numbers, count, extent and the sum of their sizes; the groups'
  // figures are then joined in group order.
  struct Extent {
    int32_t count;
    float lo[3], hi[3];
    double size[3];
  };
  Extent extents[kGroups] = {};
  ForParts(kGroups, [&](int32_t g) {
    const PartRange group = GroupOf(kel, g);
    Extent& extent = extents[g];
    int32_t count = 0;
    float lo[3] = {}, hi[3] = {};
    double size[3] = {0.0, 0.0, 0.0};
    int32_t* listed = meeting.list.data() + group.first;
    BoxBatch batch;
    float boxes[6][kBoxLanes];
    for (int32_t e = group.first; e < group.last; ++e) {
      const int32_t lane = (e - group.first) % kBoxLanes;
      if (lane == 0) {
        GatherBoxBatch(mesh, e, std::min(kBoxLanes, group.last - e), batch);
        BoxKernel(batch, boxes);
      }
      float* b = &grid.bounds[static_cast<size_t>(e) * 6];
      for (int c = 0; c < 6; ++c) b[c] = boxes[c][lane];
      if (!Meets(grid, region, e)) continue;
      listed[count] = e;
      if (count == 0) {
        for (int c = 0; c < 3; ++c) {
          lo[c] = b[c];
          hi[c] = b[c + 3];
        }
      }
      ++count;
      lo[0] = std::min(lo[0], b[0]);
      lo[1] = std::min(lo[1], b[1]);
      lo[2] = std::min(lo[2], b[2]);
      hi[0] = std::max(hi[0], b[3]);
      hi[1] = std::max(hi[1], b[4]);
      hi[2] = std::max(hi[2], b[5]);
      size[0] += static_cast<double>(b[3]) - static_cast<double>(b[0]);
      size[1] += static_cast<double>(b[4]) - static_cast<double>(b[1]);
      size[2] += static_cast<double>(b[5]) - static_cast<double>(b[2]);
    }
    extent.count = count;
    meeting.count[g] = count;
    for (int c = 0; c < 3; ++c) {
      extent.lo[c] = lo[c];
      extent.hi[c] = hi[c];
      extent.size[c] = size[c];
    }
  });
  // used: the elements that meet the region, the grid's members.
  int32_t used = 0;
  double lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0}, mean[3] = {0.0, 0.0, 0.0};
  for (const Extent& extent : extents) {
    if (extent.count == 0) continue;
    for (int c = 0; c < 3; ++c) {
      lo[c] = used == 0 ? extent.lo[c] : std::min(lo[c], static_cast<double>(extent.lo[c]));
      hi[c] = used == 0 ? extent.hi[c] : std::max(hi[c], static_cast<double>(extent.hi[c]));
      mean[c] += extent.size[c];
    }
    used += extent.count;
  }
  // Cells about one and a half times as wide as an element on each axis: a
  // box reaches into few cells, and a cell holds few boxes (twice as wide
  // lists about twice as many boxes per cell, as wide reaches twice as many
  // cells per box); at most about two cells per element.
  double wanted[3];
  double product = 1.0;
  for (int c = 0; c < 3; ++c) {
    const double extent = hi[c] - lo[c];
    const double width = used > 0 ? 1.5 * mean[c] / used : 0.0;
    wanted[c] = width > 0.0 && extent > 0.0 ? std::clamp(extent / width, 1.0, double{kMaxCellsPerAxis}) : 1.0;
    product *= wanted[c];
  }
  const double limit = 2.0 * used + 8.0;
  const double shrink = product > limit ? std::cbrt(product / limit) : 1.0;
  for (int c = 0; c < 3; ++c)
    grid.cells[c] = std::max(1, static_cast<int32_t>(std::ceil(wanted[c] / shrink)));

  for (;;) {
    for (int c = 0; c < 3; ++c) {
      grid.origin[c] = lo[c];
      const double extent = hi[c] - lo[c];
      grid.inverseCellSize[c] = extent > 0.0 ? grid.cells[c] / extent : 0.0;
    }
    const int64_t total = CountMembers(grid, meeting, kel);
    const bool coarse = grid.cells[0] == 1 && grid.cells[1] == 1 && grid.cells[2] == 1;
    if (total <= kMembersPerElement * int64_t{used} + 1024 || coarse) break;
    for (int32_t& n : grid.cells) n = std::max(1, n / 2);
  }

  const int64_t cellCount = int64_t{grid.cells[0]} * grid.cells[1] * grid.cells[2];
  // Per group and cell: first the count of members, then where they go.
  std::vector<int64_t> at(static_cast<size_t>(kGroups * cellCount), 0);
  ForParts(kGroups, [&](int32_t g) {
    int64_t* count = &at[static_cast<size_t>(g * cellCount)];
    for (const int32_t* e = meeting.begin(kel, g); e != meeting.end(kel, g); ++e)
      ForCellsOf(grid, *e, [&](int64_t cell) { ++count[cell]; });
  });
  grid.cellStart.assign(static_cast<size_t>(cellCount + 1), 0);
  int64_t run = 0;
  for (int64_t c = 0; c < cellCount; ++c) {
    grid.cellStart[static_cast<size_t>(c)] = run;
    for (int32_t g = 0; g < kGroups; ++g) {
      int64_t& slot = at[static_cast<size_t>(g * cellCount + c)];
      const int64_t count = slot;
      slot = run;
      run += count;
    }
  }
  grid.cellStart[static_cast<size_t>(cellCount)] = run;
  ResizeOnHugePages(grid.members, static_cast<size_t>(run));
  int32_t* members = grid.members.data();
  ForParts(kGroups, [&](int32_t g) {
    int64_t* next = &at[static_cast<size_t>(g * cellCount)];
    for (const int32_t* e = meeting.begin(kel, g); e != meeting.end(kel, g); ++e)
      ForCellsOf(grid, *e, [&](int64_t cell) { members[next[cell]++] = *e; });
  });
  return grid;
}
