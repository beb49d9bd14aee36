#include "transfer/box_index.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "base/work_threads.h"
#include "transfer/box_rule.h"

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

// The largest double d for which single(d) <= tolerance: rounding to single
// is monotone, so single(d) <= tolerance exactly when d <= the limit. Values
// up to the midpoint of the tolerance and the next single round to the
// tolerance (the midpoint itself only when the tolerance is even), the rest
// above it. Gives false for a tolerance that is not a number, infinite or the
// largest single; every step is quiet for the others.
bool PassLimit(float tolerance, double& limit) {
  if (!std::isless(std::fabs(tolerance), std::numeric_limits<float>::max())) return false;
  if (std::isless(tolerance, 0.0f)) {
    limit = -1.0;  // no difference passes
    return true;
  }
  const double mid =
      (static_cast<double>(tolerance) +
       static_cast<double>(std::nextafter(tolerance, std::numeric_limits<float>::infinity()))) /
      2.0;
  limit = static_cast<float>(mid) <= tolerance ? mid : std::nextafter(mid, 0.0);
  return true;
}

[[gnu::always_inline]] inline int32_t CellOf(const BoxIndex& index, int axis, double value) {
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

// Appends the members among elements [first, last) as the box tests find them,
// in order, and notes the first element whose test meets a not-a-number.
template <typename Members>
void GatherByBoxTests(const ZoneBox& box, const Mesh& prototype, int32_t first, int32_t last, BoxIndex& index,
                      Members& out) {
  for (int32_t j = first; j < last; ++j) {
    const size_t s = static_cast<size_t>(j);
    const float x = prototype.xc[s], y = prototype.yc[s], z = prototype.zc[s];
    const BoxOutcome outcome = ClassifyInsideBox(box, x, y, z);
    if (outcome == BoxOutcome::Inside) {
      out.push_back({j, x, y, z});
    } else if (outcome == BoxOutcome::Traps && index.firstTrap < 0) {
      index.firstTrap = j;
    }
  }
}

// Lowest and highest coordinates of members [first, last) into bounds[0..5];
// they lie inside the box, so they are numbers and these comparisons cannot
// trap. Leaves bounds alone when there are none.
void BoundsOf(const CellMember* first, const CellMember* last, float* bounds) {
  if (first == last) return;
  float lo[3] = {first->x, first->y, first->z};
  float hi[3] = {lo[0], lo[1], lo[2]};
  for (const CellMember* m = first; m != last; ++m) {
    lo[0] = std::min(lo[0], m->x);
    lo[1] = std::min(lo[1], m->y);
    lo[2] = std::min(lo[2], m->z);
    hi[0] = std::max(hi[0], m->x);
    hi[1] = std::max(hi[1], m->y);
    hi[2] = std::max(hi[2], m->z);
  }
  for (int a = 0; a < 3; ++a) {
    bounds[a] = lo[a];
    bounds[3 + a] = hi[a];
  }
}

// Where each stretch's members start in index.gathered (stretchStart, with
// the total last): counted from the member words, or, for a stretch the masks
// left marked, gathered here by the box tests, in order, into markedMembers.
void PlaceStretches(const ZoneBox& box, const Mesh& prototype, const BoxMasks& masks, const uint64_t* words,
                    BoxIndex& index) {
  const int32_t kel = std::max<int32_t>(prototype.kel, 0);
  const int32_t stretches = StretchCount(kel);
  std::vector<int64_t>& start = index.stretchStart;
  start.assign(static_cast<size_t>(stretches) + 1, 0);
  index.stretchMarked.assign(static_cast<size_t>(stretches), 0);
  index.markedMembers.clear();
  for (int32_t s = 0; s < stretches; ++s) {
    const int32_t first = s * kStretch;
    int64_t count = 0;
    if (masks.RaisedAtIndex(first)) {
      index.stretchMarked[static_cast<size_t>(s)] = 1;
      const size_t before = index.markedMembers.size();
      GatherByBoxTests(box, prototype, first, std::min(kel, first + kStretch), index, index.markedMembers);
      count = static_cast<int64_t>(index.markedMembers.size() - before);
    } else {
      count = MemberCount(words, s * kWordsPerStretch, (s + 1) * kWordsPerStretch);
    }
    start[static_cast<size_t>(s) + 1] = start[static_cast<size_t>(s)] + count;
  }
}

// Copies the members of stretch s into their place in index.gathered, with
// their centroids, and notes their bounds.
void CopyStretch(const Mesh& prototype, const uint64_t* words, BoxIndex& index, int32_t s,
                 size_t& fromMarked) {
  const size_t n = static_cast<size_t>(s);
  CellMember* const out = index.gathered.data() + index.stretchStart[n];
  CellMember* next = out;
  if (index.stretchMarked[n] != 0) {
    const size_t count = static_cast<size_t>(index.stretchStart[n + 1] - index.stretchStart[n]);
    next = std::copy_n(index.markedMembers.data() + fromMarked, count, out);
    fromMarked += count;
  } else {
    for (int32_t w = s * kWordsPerStretch; w < (s + 1) * kWordsPerStretch; ++w) {
      for (uint64_t word = words[w]; word != 0; word &= word - 1) {
        const int32_t e = w * 64 + std::countr_zero(word);
        const size_t i = static_cast<size_t>(e);
        *next++ = {e, prototype.xc[i], prototype.yc[i], prototype.zc[i]};
      }
    }
  }
  BoundsOf(out, next, index.stretchBounds.data() + n * 6);
}

// Gathers the members of box `boxNumber` from the masks into index.gathered,
// in element order, and their bounds. The members of the unmarked stretches
// are copied across the threads; the marked ones, already gathered by the box
// tests, are put in their places afterwards.
void GatherFromMasks(const ZoneBox& box, const Mesh& prototype, const BoxMasks& masks, int32_t boxNumber,
                     BoxIndex& index, float bounds[6]) {
  const int32_t stretches = StretchCount(std::max<int32_t>(prototype.kel, 0));
  const uint64_t* words = masks.memberWords.data() + static_cast<size_t>(boxNumber - 1) * masks.wordsPerBox;
  PlaceStretches(box, prototype, masks, words, index);
  const std::vector<int64_t>& start = index.stretchStart;
  index.gathered.resize(static_cast<size_t>(start[static_cast<size_t>(stretches)]));
  index.stretchBounds.resize(static_cast<size_t>(stretches) * 6);
  ShareJobs(stretches, [&](int32_t s) {
    size_t unused = 0;
    if (index.stretchMarked[static_cast<size_t>(s)] == 0) CopyStretch(prototype, words, index, s, unused);
  });
  size_t fromMarked = 0;
  for (int32_t s = 0; s < stretches; ++s) {
    if (index.stretchMarked[static_cast<size_t>(s)] != 0) CopyStretch(prototype, words, index, s, fromMarked);
  }
  bool any = false;
  for (int32_t s = 0; s < stretches; ++s) {
    const size_t n = static_cast<size_t>(s);
    if (start[n + 1] == start[n]) continue;
    const float* b = index.stretchBounds.data() + n * 6;
    for (int a = 0; a < 3; ++a) {
      bounds[a] = any ? std::min(bounds[a], b[a]) : b[a];
      bounds[3 + a] = any ? std::max(bounds[3 + a], b[3 + a]) : b[3 + a];
    }
    any = true;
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
  HugePageVector<CellMember>& gathered = index.gathered;
  float bounds[6] = {};
  if (masks != nullptr && boxNumber >= 1 && boxNumber <= masks->boxCount && masks->wordsPerBox > 0) {
    GatherFromMasks(box, prototype, *masks, boxNumber, index, bounds);
  } else {
    gathered.clear();
    GatherByBoxTests(box, prototype, 0, std::max<int32_t>(prototype.kel, 0), index, gathered);
    BoundsOf(gathered.data(), gathered.data() + gathered.size(), bounds);
  }
  if (gathered.empty()) return true;
  for (int a = 0; a < 3; ++a) {
    if (tolerance[a] < 0.0f) return true;  // no difference is negative: nothing can match
  }

  index.limitsKnown = true;
  for (int a = 0; a < 3; ++a)
    index.limitsKnown = PassLimit(tolerance[a], index.passLimit[a]) && index.limitsKnown;
  double extent[3];
  for (int a = 0; a < 3; ++a) {
    index.origin[a] = static_cast<double>(bounds[a]);
    index.radius[a] = SearchRadius(tolerance[a]);
    extent[a] = static_cast<double>(bounds[3 + a]) - static_cast<double>(bounds[a]);
  }
  ChooseCells(index, extent, gathered.size());
  const int64_t cellCount = int64_t{index.cells[0]} * index.cells[1] * index.cells[2];

  // Counting sort by cell; stable, so each cell lists its elements in ascending order.
  HugePageVector<int32_t>& cellOf = index.cellOf;
  cellOf.resize(gathered.size());
  const int32_t memberStretches = StretchCount(static_cast<int32_t>(gathered.size()));
  ShareJobs(memberStretches, [&](int32_t s) {
    const size_t first = static_cast<size_t>(s) * kStretch;
    const size_t last = std::min(gathered.size(), first + kStretch);
    for (size_t n = first; n < last; ++n) {
      const CellMember& m = gathered[n];
      cellOf[n] = static_cast<int32_t>(
          CellNumber(index, CellOf(index, 0, m.x), CellOf(index, 1, m.y), CellOf(index, 2, m.z)));
    }
  });
  index.cellStart.assign(static_cast<size_t>(cellCount) + 1, 0);
  for (const int32_t c : cellOf) ++index.cellStart[static_cast<size_t>(c) + 1];
  for (size_t c = 1; c < index.cellStart.size(); ++c) index.cellStart[c] += index.cellStart[c - 1];
  index.members.resize(gathered.size());
  HugePageVector<int32_t>& fill = index.fill;
  fill.assign(index.cellStart.begin(), index.cellStart.end() - 1);
  for (size_t n = 0; n < gathered.size(); ++n) {
    index.members[static_cast<size_t>(fill[static_cast<size_t>(cellOf[n])]++)] = gathered[n];
  }
  index.empty = false;
  return true;
}

namespace {

// The cells a target at `point` looks at: lo[a] .. hi[a] on each axis.
struct CellWindow {
  int32_t lo[3], hi[3];
};

[[gnu::always_inline]] inline CellWindow WindowAround(const BoxIndex& index, const double point[3]) {
  CellWindow w;
  for (int a = 0; a < 3; ++a) {
    w.lo[a] = CellOf(index, a, point[a] - index.radius[a]);
    w.hi[a] = CellOf(index, a, point[a] + index.radius[a]);
  }
  return w;
}

// The full scan would reach the box test of the index's first trapping
// element before `best`: let it trap here.
void TrapBefore(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, int32_t best) {
  if (index.firstTrap >= 0 && index.firstTrap < best) {
    const size_t s = static_cast<size_t>(index.firstTrap);
    volatile bool inside = InsideBox(box, prototype.xc[s], prototype.yc[s], prototype.zc[s]);
    (void)inside;
  }
}

constexpr int32_t kNone = std::numeric_limits<int32_t>::max();

// The search of one target: look(point, window) gives the lowest matching
// element in the window of cells around it, or kNone; then the trap check.
template <typename Look>
[[gnu::always_inline]] inline int32_t SearchAround(const BoxIndex& index, const ZoneBox& box,
                                                   const Mesh& prototype, float xi, float yi, float zi,
                                                   const Look& look) {
  int32_t best = kNone;
  if (!index.empty) {
    const double point[3] = {xi, yi, zi};
    best = look(point, WindowAround(index, point));
  }
  TrapBefore(index, box, prototype, best);
  return best == kNone ? -1 : best;
}

}  // namespace

int32_t FirstMatchIndexed(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, float xi,
                          float yi, float zi) {
  return SearchAround(index, box, prototype, xi, yi, zi, [&](const double*, const CellWindow& w) {
    int32_t best = kNone;
    for (int32_t cz = w.lo[2]; cz <= w.hi[2]; ++cz) {
      for (int32_t cy = w.lo[1]; cy <= w.hi[1]; ++cy) {
        for (int32_t cx = w.lo[0]; cx <= w.hi[0]; ++cx) {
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
    return best;
  });
}

namespace {

// The lowest element among the members that pass the tolerance test of a
// target at (xi, yi, zi), or `best` if lower. The differences are those of
// WithinTolerance, all three always formed and compared, so that the loop has
// no branch but its own; kLimits compares them with the index's pass limits
// instead of rounding them to single first, with the same outcome.
template <bool kLimits>
inline int32_t LowestWithin(const CellMember* member, const CellMember* end, const BoxIndex& index,
                            const ZoneBox& box, const double point[3], int32_t best) {
  for (; member != end; ++member) {
    const double dx = std::fabs(point[0] - static_cast<double>(member->x));
    const double dy = std::fabs(point[1] - static_cast<double>(member->y));
    const double dz = std::fabs(point[2] - static_cast<double>(member->z));
    int passes = static_cast<int>(member->element < best);
    if constexpr (kLimits) {
      passes &= static_cast<int>(dx <= index.passLimit[0]) & static_cast<int>(dy <= index.passLimit[1]) &
                static_cast<int>(dz <= index.passLimit[2]);
    } else {
      passes &= static_cast<int>(static_cast<float>(dx) <= box.dx) &
                static_cast<int>(static_cast<float>(dy) <= box.dy) &
                static_cast<int>(static_cast<float>(dz) <= box.dz);
    }
    best = passes != 0 ? member->element : best;
  }
  return best;
}

// FirstMatchIndexed without its early exits: the cells of one row of the
// window follow each other in memory, so each row is one run of members.
int32_t FirstMatchWholeRows(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, float xi,
                            float yi, float zi) {
  return SearchAround(index, box, prototype, xi, yi, zi, [&](const double* point, const CellWindow& w) {
    int32_t best = kNone;
    const CellMember* members = index.members.data();
    const int32_t* cellStart = index.cellStart.data();
    const size_t rowCells = static_cast<size_t>(w.hi[0]) - static_cast<size_t>(w.lo[0]) + 1;
    for (int32_t cz = w.lo[2]; cz <= w.hi[2]; ++cz) {
      for (int32_t cy = w.lo[1]; cy <= w.hi[1]; ++cy) {
        const size_t c = static_cast<size_t>(CellNumber(index, w.lo[0], cy, cz));
        const CellMember* first = members + cellStart[c];
        const CellMember* last = members + cellStart[c + rowCells];
        best = index.limitsKnown ? LowestWithin<true>(first, last, index, box, point, best)
                                 : LowestWithin<false>(first, last, index, box, point, best);
      }
    }
    return best;
  });
}

}  // namespace

void FirstMatchesAhead(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, const float* xc,
                       const float* yc, const float* zc, const uint64_t* words, int32_t firstWord,
                       int32_t lastWord, int32_t* found) {
  for (int32_t w = firstWord; w < lastWord; ++w) {
    for (uint64_t word = words[w]; word != 0; word &= word - 1) {
      const size_t i = static_cast<size_t>(w) * 64 + static_cast<size_t>(std::countr_zero(word));
      *found++ = FirstMatchWholeRows(index, box, prototype, xc[i], yc[i], zc[i]);
    }
  }
}
