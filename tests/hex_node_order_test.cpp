// The node-order table against the corners each order lists its nodes at.
#include <gtest/gtest.h>

#include "geometry/hex_node_order.h"
#include "geometry/hex_quadrature.h"

namespace {

// VTK's hexahedron: point v at these corners of the reference cube.
constexpr double kVtkCorners[kHexNodes][3] = {{-1, -1, -1}, {+1, -1, -1}, {+1, +1, -1}, {-1, +1, -1},
                                              {-1, -1, +1}, {+1, -1, +1}, {+1, +1, +1}, {-1, +1, +1}};

TEST(HexNodeOrder, VtkPointAndItsLocalNodeStandAtOneCorner) {
  for (int v = 0; v < kHexNodes; ++v) {
    const double* local = HexLocalNodes[kVtkFromLocal[v]];
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(local[axis], kVtkCorners[v][axis]) << "VTK point " << v;
  }
}

}  // namespace
