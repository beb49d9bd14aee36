// Points sorted into the cells of a uniform grid over their box, cell after
// cell with x the fastest-running cell index, so that the points of a row of
// cells lie together: a box is searched row by row, each row one run of
// points.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/huge_pages.h"

struct PointBuckets {
  float keepLo[3] = {}, keepHi[3] = {};  // the box beyond which points are left out
  float lo[3] = {}, hi[3] = {};          // the box of the points kept
  double inverseCellSize[3] = {};
  int32_t cells[3] = {};
  HugePageVector<int32_t> cellStart;  // points of cell c: [cellStart[c], cellStart[c + 1])
  HugePageVector<float> x, y, z;      // the points in cell order
  HugePageVector<int32_t> number;     // each point's number (from 0)
};

// Buckets the points (x[i], y[i], z[i]) for i < count that lie in the box
// keepLo .. keepHi (finite), in cells about cellWidth[c] wide on axis c where
// that is above 0 (no more cells than points, though), otherwise cells of a
// few points each; the others (and those that are not numbers) are left out.
PointBuckets BucketPoints(const float* x, const float* y, const float* z, int32_t count,
                          const double (&cellWidth)[3], const float (&keepLo)[3], const float (&keepHi)[3]);

// The cells a batch of kSpanLanes boxes reach, box[c][l] .. box[c + 3][l]
// on axis c in lane l: meets[l] is 0 where box l misses the points' box, and
// otherwise its cells are [first[c][l], last[c][l]] on axis c.
constexpr int kSpanLanes = 8;
void CellSpans(const PointBuckets& b, const float (&box)[6][kSpanLanes], int32_t (&first)[3][kSpanLanes],
               int32_t (&last)[3][kSpanLanes], int32_t (&meets)[kSpanLanes]);
