// Points sorted into the cells of a uniform grid over their box, cell after
// cell with x the fastest-running cell index, so that the points of a row of
// cells lie together: a box is searched row by row, each row one run of
// points.
#pragma once

#include <algorithm>
#include <cstdint>

#include "base/huge_pages.h"

struct PointBuckets {
  float lo[3] = {}, hi[3] = {};  // the box of the points
  double inverseCellSize[3] = {};
  int32_t cells[3] = {};
  BulkVector<int32_t> cellStart;  // points of cell c: [cellStart[c], cellStart[c + 1])
  BulkVector<float> x, y, z;      // the points in cell order
  BulkVector<int32_t> number;     // each point's number (from 0)
};

// Buckets the points (x[i], y[i], z[i]) for i < count, in cells about
// cellWidth[c] wide on axis c where that is above 0 (no more cells than
// twice the points, though), otherwise cells of a few points each; a point
// with a coordinate that is not finite is left out.
PointBuckets BucketPoints(const float* x, const float* y, const float* z, int32_t count,
                          const double (&cellWidth)[3]);

// The cell along axis c of a coordinate within the points' box.
inline int32_t AxisCell(const PointBuckets& b, int c, float v) {
  const double at = (static_cast<double>(v) - static_cast<double>(b.lo[c])) * b.inverseCellSize[c];
  // Truncation is the floor of a value that is not negative.
  return std::min(static_cast<int32_t>(at), b.cells[c] - 1);
}

// The cells [first, last] along axis c that the coordinates lo .. hi reach,
// or false when they miss the points' box (inline: it is asked for every
// element searched).
inline bool CellSpan(const PointBuckets& b, int c, float lo, float hi, int32_t& first, int32_t& last) {
  if (!(hi >= b.lo[c]) || !(lo <= b.hi[c]) || b.x.empty()) return false;
  first = AxisCell(b, c, std::max(lo, b.lo[c]));
  last = AxisCell(b, c, std::min(hi, b.hi[c]));
  return true;
}
