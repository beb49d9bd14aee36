// The XYZ file of a mesh: six records.
//   1: 10 integers, nz, kel, kels, then seven ignored
//   2, 3, 4: nz singles each, the x, y and z node coordinates
//   5: 8 kel integers, element connectivity, node numbers from 0
//   6: 4 kels integers, surface connectivity, node numbers from 0
#pragma once

#include <cstdint>

#include "mesh/mesh.h"

constexpr int kXyzHeaderItems = 10;

// Reads record 1 into nz, kel and kels (F6532 READ(name) for a count below 0;
// a count of 0 is a mesh without such items).
void ReadXyzHeader(int16_t unit, Mesh& mesh);

// Reads records 2 to 6, checks the element node numbers (F6530 READ(name) for
// one outside 0..nz-1), numbers the nodes from 1 and applies the coordinate scale.
void ReadXyzBody(int16_t unit, Mesh& mesh);

// Writes all six records (for tools and tests; the run never writes an XYZ
// file). Node numbers in `mesh` are from 1 and are stored from 0.
void WriteXyz(int16_t unit, const Mesh& mesh);
