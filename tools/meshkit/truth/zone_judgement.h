// How far the zones of a target mesh are from the truth: each element's zone
// against the zone of the prototype element that holds its centroid.
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "mesh/mesh.h"

// True zones run 0 (the centroid lies outside the prototype) to 20; given
// zones 1 to 20 (11 where fill matched nothing).
constexpr int kTrueZones = kZoneCount + 1;

struct ZoneJudgement {
  int64_t cells = 0;
  double volume = 0.0;  // sum of the element volumes, as they count (VolumeSign)
  int64_t agreeCells = 0;
  double agreeVolume = 0.0;
  int64_t outsideCells = 0;
  double outsideVolume = 0.0;
  // Misplaced elements by [true zone][given zone - 1].
  int64_t misplacedCells[kTrueZones][kZoneCount] = {};
  double misplacedVolume[kTrueZones][kZoneCount] = {};
};

// The zone each target element should have: the zone of its holder (from 0,
// or negative for none), 0 outside.
std::vector<int16_t> TrueZones(const HugePageVector<int32_t>& holders, const Mesh& prototype);

// How the elements' volumes count: by their absolute value where zones are
// judged against the truth (a volume's sign says how an element's nodes are
// listed, not how much of the mesh it holds), with their sign where two zone
// files of one mesh are compared.
enum class VolumeSign { Absolute, Signed };

// Judges the given zones (1..20, element e at e - 1) against the true ones;
// the volumes summed in element order.
ZoneJudgement JudgeZones(const std::vector<int16_t>& trueZones, const int16_t* givenZones,
                         const HugePageVector<double>& volume, VolumeSign sign = VolumeSign::Absolute);
