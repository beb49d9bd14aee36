// fill's box rule, run in process by the same code a run of fill runs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "geometry/element_pass.h"
#include "mesh/mesh.h"
#include "mesh/zone_box.h"

// The prototype as the rule sees it (centroids, zones), its zones relabelled
// so that a target element the rule matched can be told from one it left
// alone, even where the prototype's zone is 11.
struct RulePrototype {
  Mesh mesh;
};

RulePrototype PrepareRulePrototype(const Mesh& prototype);

// Box `box` alone: out[i] is the zone (1..20) that box gives target element i
// (from 0), or 0 where it matches nothing.
void BoxMatches(const ZoneBox& box, const RulePrototype& prototype, Mesh& target, const ElementPass& pass,
                std::vector<int16_t>& out);

// The whole rule, boxes 1..KZON as fill runs them: the target's zone codes
// (1..20, 11 where nothing matched) are set in target.zone.
void RunBoxRule(const BoxTable& boxes, const Mesh& prototype, Mesh& target, const ElementPass& pass);

// Whether fill's rule can match nothing in `box`: a lower limit not below its
// upper limit holds no centroid, and a negative tolerance passes no pair.
bool MatchesNothing(const ZoneBox& box);

// What fill does with such boxes, and with a KZON of 0, one line each (no line
// end), as "box 3: XMIN above XMAX, fill matches nothing in it"; none for a
// table whose boxes can all match. (A KZON below 0 or above 20 never gets
// here: fill's reader refuses it, failure F6806.)
std::vector<std::string> BoxTableNotes(const BoxTable& table);
