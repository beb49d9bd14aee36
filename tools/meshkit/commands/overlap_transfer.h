// meshkit transfer --rule overlap: each target element takes the zone that
// holds the largest share of its volume, by the overlap volumes of the two
// meshes' polyhedral forms (truth/overlap_volumes.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "files/mesh_pair.h"
#include "truth/overlap_volumes.h"

// An element whose largest share is below this is mixed.
constexpr double kMixedShare = 0.99;

// The zone each target element takes (element e at e), 0 where it shares no
// volume with the prototype or its form is flat (it then follows --outside).
std::vector<int16_t> LargestShares(const OverlapTable& table);

// The one-line warnings about the shapes of both meshes' elements.
std::vector<std::string> ShapeWarnings(const OverlapTable& table);

// The balance: per zone, the prototype's volume inside the target's body,
// the target's volume given the zone, their difference and its share; then
// the mixed elements. `zones` are the zones written (1..20).
std::string BalanceText(const OverlapTable& table, const std::vector<int16_t>& zones);

// Writes the target with its zones (pair.target.zone) and the cell arrays
// volume (the form's) and fraction_Z for zone 0 (outside the prototype) and
// every zone of the prototype; gives an empty text on success, otherwise the
// reason.
std::string WriteFractions(const std::string& name, const MeshPair& pair, const OverlapTable& table);
