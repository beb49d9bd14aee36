// The sums of a pass over a mesh's volumes: the zone table, the total, the
// smallest and the largest volume, the same whether the volumes come from the
// element-by-element code or from the vectorised pass.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mesh/mesh.h"

// The three figures of one pass over a mesh's elements.
struct VolumeSummary {
  float Vsumm = 0.0f;  // total volume
  float Vmin = 0.0f;   // smallest element volume, 1.0e9 when none is smaller
  float Vmax = 0.0f;   // largest element volume, 0 when none is larger
};

// The sums of ZoneVolumes over volumes given element by element, in order.
template <typename VolumeOf>
VolumeSummary SumVolumes(const Mesh& mesh, ZoneVolumeTable& table, VolumeOf volumeOf) {
  VolumeSummary s;
  s.Vsumm = 0.0f;
  s.Vmin = 1.0e9f;
  s.Vmax = 0.0f;
  // Within the old capacity each sum is a single updated per element as the
  // single rounding of its double sum. Beyond it, that would stall once the
  // sum dwarfs the volumes: there the sums stay in double and are rounded to
  // single once, at the end.
  const bool wide = BeyondCapacity(mesh);
  double wideTotal = 0.0;
  // The zone sums, in double either way: within the capacity each holds a
  // single exactly. The sum of the zone of the element before is held apart
  // while elements of that zone follow: the same additions, without a trip
  // through memory between two of them, which would set the pace of the loop.
  double zoneSums[kZoneCount];
  for (int z = 0; z < kZoneCount; ++z) zoneSums[z] = static_cast<double>(table.sum[z]);
  int held = 0;
  double heldSum = zoneSums[0];
  for (int32_t e = 1; e <= mesh.kel; ++e) {
    const double v = volumeOf(e);
    // Zone codes are 1..20, checked when the mesh was loaded.
    const int z = mesh.zone[static_cast<std::size_t>(e - 1)] - 1;
    if (z != held) {
      zoneSums[held] = heldSum;
      held = z;
      heldSum = zoneSums[z];
    }
    if (wide) {
      wideTotal = wideTotal + v;
      heldSum = heldSum + v;
    } else {
      const double total = static_cast<double>(s.Vsumm) + v;
      s.Vsumm = static_cast<float>(total);
    }
    // Strict, and against the stored single widened: an equal volume changes
    // nothing. A NaN volume makes this comparison trap (invalid).
    if (v > static_cast<double>(s.Vmax)) s.Vmax = static_cast<float>(v);
    if (v < static_cast<double>(s.Vmin)) s.Vmin = static_cast<float>(v);
    if (!wide) {
      const double zoneTotal = heldSum + v;
      heldSum = static_cast<double>(static_cast<float>(zoneTotal));
    }
  }
  zoneSums[held] = heldSum;
  if (wide) s.Vsumm = static_cast<float>(wideTotal);
  for (int z = 0; z < kZoneCount; ++z) table.sum[z] = static_cast<float>(zoneSums[z]);
  return s;
}
