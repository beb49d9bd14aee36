// The box rule of the zone transfer: its two tests, as the exhaustive search evaluates them.
// Comparisons run left to right and stop at the first that fails, so a
// not-a-number centroid traps exactly where this order reaches it.
#pragma once

#include <cmath>

#include "mesh/zone_box.h"

// Strictly inside the box on all three axes.
inline bool InsideBox(const ZoneBox& b, float px, float py, float pz) {
  return b.xmin < px && px < b.xmax && b.ymin < py && py < b.ymax && b.zmin < pz && pz < b.zmax;
}

// Each absolute difference is formed in double, rounded to single, and passes
// when it is at most the box's tolerance on that axis.
inline bool WithinTolerance(const ZoneBox& b, float xi, float yi, float zi, float xj, float yj, float zj) {
  const float dx = static_cast<float>(std::fabs(static_cast<double>(xi) - static_cast<double>(xj)));
  if (!(dx <= b.dx)) return false;
  const float dy = static_cast<float>(std::fabs(static_cast<double>(yi) - static_cast<double>(yj)));
  if (!(dy <= b.dy)) return false;
  const float dz = static_cast<float>(std::fabs(static_cast<double>(zi) - static_cast<double>(zj)));
  return dz <= b.dz;
}

enum class BoxOutcome { Inside, Outside, Traps };

// What InsideBox would do, found without raising anything: Traps when its
// comparisons reach a not-a-number before one of them fails.
inline BoxOutcome ClassifyInsideBox(const ZoneBox& b, float px, float py, float pz) {
  const float lower[3] = {b.xmin, b.ymin, b.zmin};
  const float upper[3] = {b.xmax, b.ymax, b.zmax};
  const float value[3] = {px, py, pz};
  for (int a = 0; a < 3; ++a) {
    if (std::isnan(value[a])) return BoxOutcome::Traps;
    if (std::isless(value[a], lower[a]) || value[a] == lower[a]) return BoxOutcome::Outside;
    if (std::isgreater(value[a], upper[a]) || value[a] == upper[a]) return BoxOutcome::Outside;
  }
  return BoxOutcome::Inside;
}
