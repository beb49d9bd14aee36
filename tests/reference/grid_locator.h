// The reference the search by elements is held against: a uniform grid over
// the prototype's element boxes, searched centroid by centroid, each point
// against the elements of its cell in ascending order, so that the first
// holder is the lowest-numbered.
#pragma once

#include <cstdint>

#include "base/huge_pages.h"
#include "element_grid.h"
#include "mesh/mesh.h"
#include "truth/truth_locator.h"

// The prototype made ready for the search: its element grid. The mesh must
// outlive it; node numbers from 1, coordinates finite.
struct TruthLocator {
  const Mesh* prototype = nullptr;
  ElementGrid grid;
};

TruthLocator BuildTruthLocator(const Mesh& prototype);

// The prototype element (from 0) that holds the point, or kOutsidePrototype.
int32_t LocateHolder(const TruthLocator& locator, double x, double y, double z);

// The holder of each target centroid (xc, yc, zc of elements 1..kel), element
// e at index e - 1, over the worker threads.
HugePageVector<int32_t> LocateCentroids(const TruthLocator& locator, const Mesh& target);
