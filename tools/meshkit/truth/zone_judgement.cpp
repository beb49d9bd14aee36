/*
 * Turns holders into true zones, then tallies the given zones against them by count and by volume.
 * Index i stands for the same target element in the holders, both zone lists and the volumes, so
 * their order must match.
 */
#include "truth/zone_judgement.h"

#include <cmath>

std::vector<int16_t> TrueZones(const HugePageVector<int32_t>& holders, const Mesh& prototype) {
  std::vector<int16_t> zones(holders.size(), 0);
  for (size_t i = 0; i < holders.size(); ++i) {
    if (holders[i] >= 0) zones[i] = prototype.zone[static_cast<size_t>(holders[i])];
  }
  return zones;
}

ZoneJudgement JudgeZones(const std::vector<int16_t>& trueZones, const int16_t* givenZones,
                         const HugePageVector<double>& volume, VolumeSign sign) {
  ZoneJudgement j;
  j.cells = static_cast<int64_t>(trueZones.size());
  for (size_t i = 0; i < trueZones.size(); ++i) {
    const double v = sign == VolumeSign::Absolute ? std::fabs(volume[i]) : volume[i];
    const int t = trueZones[i];
    const int g = givenZones[i];
    j.volume += v;
    if (t == 0) {
      ++j.outsideCells;
      j.outsideVolume += v;
    }
    if (t == g) {
      ++j.agreeCells;
      j.agreeVolume += v;
    } else {
      // Given zones start at 1, so an outside element always lands here: t = 0 with g = 11 counts
      // in [0][10].
      ++j.misplacedCells[t][g - 1];
      j.misplacedVolume[t][g - 1] += v;
    }
  }
  return j;
}
