// Generated meshes for the benchmarks: structured grids of unit-order hexahedra
// in the program's local node order, held as the run holds them (numbers from 1).
#pragma once

#include <string>

#include "mesh/mesh.h"
#include "mesh/zone_box.h"

// n x n x n cells over the cube [lo, hi]^3, zone codes by slabs in z, centroids filled.
Mesh CubeMesh(int n, float lo, float hi);

// Only the centroids (and zone codes) of an n x n x n grid of cells over
// [lo, hi]^3, each moved at random by up to `jitter` cells along each axis,
// numbered in space order or, with `shuffled`, at random: what the transfer
// reads of a mesh, without the nodes, for meshes of 10^8 elements.
Mesh CentroidGrid(int n, float lo, float hi, float jitter, bool shuffled);

// 20 slabs along x over [0, 1], each a little wider than its share so that
// neighbours overlap, with tolerances of half a prototype cell of size h.
BoxTable SlabBoxes(float h);

// 20 boxes that each hold the whole body, with tolerances from 0.1 to 0.48 of
// a prototype cell: later boxes overwrite earlier ones, and targets that the
// narrow tolerances leave unmatched make the full scan read every prototype.
BoxTable WholeBodyBoxes(float h);

// The group MESH that describes `boxes`.
std::string MeshGroupText(const BoxTable& boxes);

// Writes base.xyz and base.lam through the program's record layer.
void WriteMeshFiles(const std::string& base, const Mesh& mesh);
