// Element volumes by 2 x 2 x 2 Gauss quadrature of the Jacobian determinant.
#pragma once

#include <cstdint>

#include "mesh/mesh.h"

// Adds every element's volume into `table` (by zone code) and prints the line
// "Vsumm=", Vsumm, " Vmin=", Vmin, " Vmax=", Vmax. Relies on node numbers and
// zone codes having been checked when the mesh was loaded.
void ZoneVolumes(const Mesh& mesh, int32_t npe, ZoneVolumeTable& table);

// The volume of element e (numbered from 1), rounded to single.
float ElementVolume(const Mesh& mesh, int32_t npe, int32_t e);
