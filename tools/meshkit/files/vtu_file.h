// A mesh as a VTK XML UnstructuredGrid file (.vtu, ASCII): hexahedron cells
// with the cell data "zone" and "volume".
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/whole_file.h"
#include "mesh/mesh.h"

constexpr int kVtkHexahedron = 12;

// A cell array: one value per element, written as Float32, or as Float64
// with every digit of the double when `wide`.
struct VtuCellArray {
  std::string name;
  std::vector<double> values;
  bool wide = false;
};

// Writes the file ("-" is standard output). `mesh` holds node numbers from 1;
// zones and the arrays (the first of them "volume") have one entry per
// element. Gives an empty text on success, otherwise the reason. The files
// `together` are written with it, all or none (whole_file.h).
std::string WriteVtu(const std::string& name, const Mesh& mesh, const std::vector<int32_t>& zones,
                     const std::vector<VtuCellArray>& arrays, std::span<const FileContent> together = {});
