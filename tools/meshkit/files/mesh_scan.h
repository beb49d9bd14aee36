// A mesh read from its XYZ and LAM files without trusting them: everything
// that can be read is kept, and every way in which the files would fail a run
// or break a computation is listed as damage instead of ending the reading.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "mesh/mesh.h"

struct ScannedMesh {
  std::string xyzName, lamName;
  // Header counts as stored (negative counts are kept here, used as 0).
  int32_t nz = 0, kel = 0, kels = 0;
  std::vector<float> x, y, z;      // the nodes that all three records hold
  std::vector<int32_t> elemNodes;  // as stored, from 0: the whole elements held
  std::vector<int32_t> surfNodes;  // as stored, from 0
  bool lamFound = false;           // the LAM file exists
  std::vector<int16_t> zones;      // as stored, from 0
  bool zoneValuesRead = false;
  float zoneValues[kZoneCount] = {};
  std::vector<std::string> damage;  // one line each, the file named
};

// Reads BASE.xyz (which must be readable, else bad input) and BASE.lam (which
// may be missing: a target mesh needs none).
ScannedMesh ScanMesh(const std::string& base);

// "" when a LAM file's first record holds `codes` zone codes for `kel`
// elements as it must, else the line that says it does not.
std::string ZoneCountFault(const std::string& lamName, size_t codes, int64_t kel);

// True when element e (from 0) names only nodes that exist with finite
// coordinates, so that its volume can be computed.
bool ElementUsable(const ScannedMesh& mesh, int64_t e);

// The usable part of the mesh in the program's in-memory form (node numbers
// from 1) for the geometry operations; elements that are not usable keep
// node 1 everywhere and must not be asked for.
Mesh ProgramMesh(const ScannedMesh& scanned);
