// The box table of the zone transfer: KZON and twenty boxes, each an
// axis-aligned region with a match tolerance per axis. It sits beside Mesh as
// a record of the run's data: the configuration reader fills it and the zone
// transfer reads it, and neither depends on the other.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

constexpr int kMaxBoxes = 20;

struct BoxTable {
  int32_t KZON = 0;
  float XMIN[kMaxBoxes] = {};
  float XMAX[kMaxBoxes] = {};
  float YMIN[kMaxBoxes] = {};
  float YMAX[kMaxBoxes] = {};
  float ZMIN[kMaxBoxes] = {};
  float ZMAX[kMaxBoxes] = {};
  float DX[kMaxBoxes] = {};
  float DY[kMaxBoxes] = {};
  float DZ[kMaxBoxes] = {};
};

// Box k (1..20) of the table.
struct ZoneBox {
  float xmin, xmax, ymin, ymax, zmin, zmax;
  float dx, dy, dz;
};

inline ZoneBox BoxOf(const BoxTable& table, int k) {
  const int i = k - 1;
  return {table.XMIN[i], table.XMAX[i], table.YMIN[i], table.YMAX[i], table.ZMIN[i],
          table.ZMAX[i], table.DX[i],   table.DY[i],   table.DZ[i]};
}

// Boxes 1..KZON of the table, box k at k - 1: none for a KZON of 0 or less, and
// at most the 20 of the table (the configuration reader refuses a larger KZON).
inline std::vector<ZoneBox> BoxesInUse(const BoxTable& table) {
  const int count = std::clamp(table.KZON, 0, kMaxBoxes);
  std::vector<ZoneBox> boxes(static_cast<size_t>(count));
  for (int k = 1; k <= count; ++k) boxes[static_cast<size_t>(k - 1)] = BoxOf(table, k);
  return boxes;
}
