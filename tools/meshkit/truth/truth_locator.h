// The truth against which a zone transfer is judged: for a point (a target
// element's centroid), the prototype element that holds it, which is the one
// whose trilinear map reaches the point from within the reference cube (see
// hex_inverse.h for the tolerance on its faces). Where several hold it, the
// lowest-numbered wins; where none does, the point lies outside the prototype.
#pragma once

#include <cstdint>

#include "base/huge_pages.h"
#include "mesh/mesh.h"

constexpr int32_t kOutsidePrototype = -1;

// The holder of each target centroid (xc, yc, zc of elements 1..kel): the
// prototype element (from 0) that holds it, or kOutsidePrototype; element e at
// index e - 1. The prototype's node numbers are from 1 and its coordinates
// finite; a centroid that is not finite is outside.
HugePageVector<int32_t> LocateTargetCentroids(const Mesh& prototype, const Mesh& target);
