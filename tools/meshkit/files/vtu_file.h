// A mesh as a VTK XML UnstructuredGrid file (.vtu, ASCII): hexahedron cells
// with the cell data "zone" and "volume".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh.h"

constexpr int kVtkHexahedron = 12;

// VTK point v of a hexahedron is local node kVtkFromLocal[v] (both from 0):
// the two orders differ in the second and fourth, an exchange that is its own
// inverse (vtu_file.cpp says why the cell is the same).
inline constexpr int kVtkFromLocal[kNodesPerElement] = {0, 3, 2, 1, 4, 5, 6, 7};

// Writes the file ("-" is standard output). `mesh` holds node numbers from 1;
// zones and volumes have one entry per element. Gives an empty text on
// success, otherwise the reason.
std::string WriteVtu(const std::string& name, const Mesh& mesh, const std::vector<int32_t>& zones,
                     const std::vector<float>& volumes);
