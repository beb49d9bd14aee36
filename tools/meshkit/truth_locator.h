// The truth against which a zone transfer is judged: for a point (a target
// element's centroid), the prototype element that holds it, which is the one
// whose trilinear map reaches the point from within the reference cube (see
// hex_inverse.h for the tolerance on its faces). Where several hold it, the
// lowest-numbered wins; where none does, the point lies outside the prototype.
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "element_grid.h"
#include "mesh/mesh.h"

constexpr int32_t kOutsidePrototype = -1;

// The prototype made ready for the search: its element grid. The mesh must
// outlive it; node numbers from 1, coordinates finite.
struct TruthLocator {
  const Mesh* prototype = nullptr;
  ElementGrid grid;
};

// The region given leaves out of the search the elements whose boxes miss
// it; points outside it must not be looked up.
TruthLocator BuildTruthLocator(const Mesh& prototype, const SearchRegion& region = SearchRegion{});

// The prototype element (from 0) that holds the point, or kOutsidePrototype.
int32_t LocateHolder(const TruthLocator& locator, double x, double y, double z);

// The holder of each target centroid (xc, yc, zc of elements 1..kel), element
// e at index e - 1, over the worker threads.
BulkVector<int32_t> LocateCentroids(const TruthLocator& locator, const Mesh& target);

// The holder of each target centroid, as LocateCentroids gives it, through a
// locator built for the box of the target's centroids only.
BulkVector<int32_t> LocateTargetCentroids(const Mesh& prototype, const Mesh& target);
