// Element volumes by 2 x 2 x 2 Gauss quadrature of the Jacobian determinant.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/hex_quadrature.h"
#include "mesh/mesh.h"

struct ElementPass;

// The order-2 rule every volume uses, built once.
const HexQuadrature& OrderTwoRule();

// The three figures of one pass over a mesh's elements.
struct VolumeSummary {
  float Vsumm = 0.0f;  // total volume
  float Vmin = 0.0f;   // smallest element volume, 1.0e9 when none is smaller
  float Vmax = 0.0f;   // largest element volume, 0 when none is larger
};

// Adds every element's volume into `table` (by zone code) and returns the
// total, smallest and largest volume. A mesh beyond the old
// capacity (BeyondCapacity) has its sums formed in double and rounded once.
// Relies on node numbers and zone codes having been checked when the mesh was
// loaded.
VolumeSummary ZoneVolumes(const Mesh& mesh, int32_t npe, ZoneVolumeTable& table);

// The same sums over the volumes of a pass over the mesh (element_pass.h).
VolumeSummary ZoneVolumes(const Mesh& mesh, const ElementPass& pass, ZoneVolumeTable& table);

// The double volume of element e (from 1, 8 nodes) in the grouping of
// ZoneVolumes, by the element-by-element code.
double ZoneOrderVolume(const Mesh& mesh, int32_t e);

// The volume of element e (numbered from 1), rounded to single. Relies on e
// being 1..kel and on the node numbers checked when the mesh was loaded.
float ElementVolume(const Mesh& mesh, int32_t npe, int32_t e);

// ElementVolume of every element 1..kel, element e at index e - 1, in one pass.
std::vector<float> ElementVolumes(const Mesh& mesh, int32_t npe);
