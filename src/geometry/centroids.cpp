/*
 * Averages each element's eight nodes into xc, yc and zc, for the whole mesh or only for the
 * stretches a pass marked, through one shared routine.
 */
#include "geometry/centroids.h"

#include <algorithm>

#include "base/work_threads.h"

namespace {

// Summed in double in node order, rounded to single once, then scaled by 1/8
// in single: these are the exact bits the zone transfer compares.
void ComputeCentroid(Mesh& mesh, size_t e) {
  double sumX = 0.0;
  double sumY = 0.0;
  double sumZ = 0.0;
  const int32_t* nodes = &mesh.elemNodes[e * kNodesPerElement];
  for (int m = 0; m < kNodesPerElement; ++m) {
    // Node numbers start at 1; a 0 would wrap to a huge index.
    const size_t n = static_cast<size_t>(nodes[m] - 1);
    sumX = sumX + static_cast<double>(mesh.x[n]);
    sumY = sumY + static_cast<double>(mesh.y[n]);
    sumZ = sumZ + static_cast<double>(mesh.z[n]);
  }
  // Scaling by a power of two adds no rounding, barring underflow: a sum of 4 gives 0.5.
  mesh.xc[e] = static_cast<float>(sumX) * 0.125f;
  mesh.yc[e] = static_cast<float>(sumY) * 0.125f;
  mesh.zc[e] = static_cast<float>(sumZ) * 0.125f;
}

}  // namespace

void ComputeCentroids(Mesh& mesh) {
  // A negative kel counts as no elements instead of converting to a huge size.
  const size_t count = static_cast<size_t>(std::max(mesh.kel, 0));
  mesh.xc.assign(count, 0.0f);
  mesh.yc.assign(count, 0.0f);
  mesh.zc.assign(count, 0.0f);
  for (size_t e = 0; e < count; ++e) ComputeCentroid(mesh, e);
}

// Writes in place, so RunElementPass must already have sized xc, yc and zc.
void RecomputeMarkedCentroids(Mesh& mesh, const ElementPass& pass) {
  const size_t count = static_cast<size_t>(std::max(mesh.kel, 0));
  for (size_t s = 0; s < pass.raised.size(); ++s) {
    if (pass.raised[s] == 0) continue;
    // The last stretch may be short: with kel = 2 * kStretch + 5, stretch 2 covers five elements.
    const size_t last = std::min(count, (s + 1) * kStretch);
    for (size_t e = s * kStretch; e < last; ++e) ComputeCentroid(mesh, e);
  }
}
