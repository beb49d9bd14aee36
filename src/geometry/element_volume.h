// Element volumes by 2 x 2 x 2 Gauss quadrature of the Jacobian determinant.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/hex_quadrature.h"
#include "geometry/volume_sums.h"
#include "mesh/mesh.h"

// The order-2 rule every volume uses, built once.
const HexQuadrature& OrderTwoRule();

// Adds every element's volume into `table` (by zone code) and returns the
// total, smallest and largest volume. A mesh beyond the old
// capacity (BeyondCapacity) has its sums formed in double and rounded once.
// Relies on node numbers and zone codes having been checked when the mesh was
// loaded.
VolumeSummary ZoneVolumes(const Mesh& mesh, int32_t npe, ZoneVolumeTable& table);

// The volume of element e (from 1, 8 nodes) that ZoneVolumes adds into the
// zone sums: in double and in its grouping, by the element-by-element code.
double VolumeForZoneSums(const Mesh& mesh, int32_t e);

// The volume of element e (numbered from 1), rounded to single. Relies on e
// being 1..kel and on the node numbers checked when the mesh was loaded.
float ElementVolume(const Mesh& mesh, int32_t npe, int32_t e);

// ElementVolume of every element 1..kel, element e at index e - 1, in one pass.
std::vector<float> ElementVolumes(const Mesh& mesh, int32_t npe);
