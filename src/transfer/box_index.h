// A uniform grid over the prototype centroids that lie in one box, so that the
// zone transfer looks only at prototype elements near each target centroid.
// The grid only narrows the candidates: every decision is the exact tolerance
// test, and the answer is the lowest-numbered match, as in the full scan.
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "mesh/mesh.h"
#include "mesh/zone_box.h"
#include "transfer/box_masks.h"

// A prototype element in a cell, with its centroid kept beside its number so
// that a search reads one contiguous run of memory per cell.
struct CellMember {
  int32_t element;  // from 0
  float x, y, z;
};

struct BoxIndex {
  double origin[3] = {};  // smallest prototype centroid coordinate in the box
  double inverseCellSize[3] = {};
  double radius[3] = {};  // no difference that passes the tolerance exceeds this
  int32_t cells[3] = {};
  // Where every tolerance is finite and below the largest single: a difference
  // d passes on axis a exactly when d <= passLimit[a] (see WithinTolerance).
  bool limitsKnown = false;
  double passLimit[3] = {};
  bool empty = true;       // no prototype centroid lies in the box, or a tolerance is negative
  int32_t firstTrap = -1;  // lowest prototype (from 0) whose box test meets a not-a-number
  // The large arrays take blocks the run gave up, whose pages are mapped,
  // instead of fresh memory (huge_pages.h).
  HugePageVector<int32_t> cellStart;   // elements of cell c: members[cellStart[c] .. cellStart[c+1])
  HugePageVector<CellMember> members;  // ascending element numbers within a cell
  // Scratch storage of the build, kept so that the next box reuses it.
  HugePageVector<CellMember> gathered;  // the members in element order
  HugePageVector<int32_t> cellOf;
  HugePageVector<int32_t> fill;
  // Per stretch of prototype elements: where its members start in gathered
  // (one more entry: the total), the bounds of their centroids (lowest x, y,
  // z, then highest), and whether the masks left it to the box tests.
  std::vector<int64_t> stretchStart;
  std::vector<float> stretchBounds;
  std::vector<unsigned char> stretchMarked;
  std::vector<CellMember> markedMembers;  // of the marked stretches, in order
};

// Builds the index of `box`. Gives false when the box is too wide for the
// grid's guarantees (a difference of two centroids could overflow single
// precision there); the caller then scans every prototype element.
// With `masks` of the prototype, box `boxNumber` (1..20) takes its members from
// them, in stretches spread across the threads, and tests only the elements of
// the stretches the masks left marked, in order, on the calling thread.
bool BuildBoxIndex(const ZoneBox& box, const Mesh& prototype, BoxIndex& index,
                   const BoxMasks* masks = nullptr, int32_t boxNumber = 0);

// The lowest-numbered prototype element (from 0) that lies in the box and
// within its tolerances of (xi, yi, zi), or -1. If the full scan would have met
// a not-a-number centroid before that element, its box test is evaluated here
// too, so that the floating-point trap fires just as it would there.
int32_t FirstMatchIndexed(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, float xi,
                          float yi, float zi);

// FirstMatchIndexed of the target elements named by the set bits of
// words[firstWord .. lastWord) (bit b of word w: element 64 w + b, from 0, its
// centroid at xc, yc, zc), into found[0], found[1], ... in element order.
// Every member of the cells near a target is tested, without the early exits
// of the element-by-element search, so this may raise an exception that
// search would not: its results stand only where it raised nothing.
void FirstMatchesAhead(const BoxIndex& index, const ZoneBox& box, const Mesh& prototype, const float* xc,
                       const float* yc, const float* zc, const uint64_t* words, int32_t firstWord,
                       int32_t lastWord, int32_t* found);
