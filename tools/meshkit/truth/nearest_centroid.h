// The prototype element whose centroid is nearest to a point: Euclidean
// distance in double, ties to the lowest number. A uniform grid over the
// prototype centroids is searched ring by ring around the point's cell until
// no unsearched cell can hold a centroid as near as the best found.
#pragma once

#include <cstdint>
#include <vector>

#include "mesh/mesh.h"

struct CentroidGrid {
  double origin[3] = {};
  double cellSize[3] = {};
  int32_t cells[3] = {};
  std::vector<int64_t> cellStart;  // centroids of cell c: members[cellStart[c] .. cellStart[c + 1])
  std::vector<int32_t> members;    // element numbers from 0, ascending within a cell
};

// The grid over the centroids xc, yc, zc of elements 1..kel (finite).
CentroidGrid BuildCentroidGrid(const Mesh& prototype);

// The element (from 0) with the nearest centroid, or -1 when there is none.
int32_t NearestCentroid(const CentroidGrid& grid, const Mesh& prototype, double x, double y, double z);

// NearestCentroid of each point given by index in `which` (target centroids of
// those elements, from 0); the answers at the same indices of `out`.
void NearestCentroids(const CentroidGrid& grid, const Mesh& prototype, const Mesh& target,
                      const std::vector<int32_t>& which, std::vector<int32_t>& out);
