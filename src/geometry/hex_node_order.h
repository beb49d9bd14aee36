// The two node orders of the 8-node hexahedron: the program's local order and
// VTK's, which Gmsh, meshio and the formats meshio reads share once read.
//
// The program lists a hexahedron's nodes at these reference corners (xi, eta, zeta):
//   1 (-,-,-)  2 (-,+,-)  3 (+,+,-)  4 (+,-,-)  5 (-,-,+)  6 (+,-,+)  7 (+,+,+)  8 (-,+,+)
// VTK's hexahedron is the same trilinear cell with its points at
//   0 (-,-,-)  1 (+,-,-)  2 (+,+,-)  3 (-,+,-)  4 (-,-,+)  5 (+,-,+)  6 (+,+,+)  7 (-,+,+)
// Matching the corners maps the reference cube onto itself unchanged, so VTK
// sees the same cell with the same orientation and the sign of the program's
// volume.
#pragma once

#include "geometry/hex_quadrature.h"

// VTK point v of a hexahedron is local node kVtkFromLocal[v] (both from 0).
// The orders differ in the second and fourth, an exchange that is its own
// inverse: local node m is also VTK point kVtkFromLocal[m].
inline constexpr int kVtkFromLocal[kHexNodes] = {0, 3, 2, 1, 4, 5, 6, 7};

static_assert(
    [] {
      for (int v = 0; v < kHexNodes; ++v) {
        if (kVtkFromLocal[kVtkFromLocal[v]] != v) return false;
      }
      return true;
    }(),
    "the exchange of the two orders is its own inverse");
