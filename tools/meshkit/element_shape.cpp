// A twisted (bow-tie) hexahedron keeps a positive volume while part of it is
// turned inside out; only the determinant's sign inside the element shows it.
// The corners catch a face folded over, the Gauss points the element's inside.
// The sign is all that counts here, so the sums are plain double arithmetic.
#include "element_shape.h"

#include <cmath>
#include <cstddef>

#include "geometry/hex_quadrature.h"

namespace {

// The determinant of the Jacobian of element e at (xi, eta, zeta).
double Determinant(const Mesh& mesh, int32_t e, double xi, double eta, double zeta) {
  double j[3][3] = {};  // j[derivative by xi, eta, zeta][axis x, y, z]
  for (int m = 0; m < kHexNodes; ++m) {
    const double* corner = HexLocalNodes[m];
    const double a = corner[0] * xi + 1.0;
    const double b = corner[1] * eta + 1.0;
    const double c = corner[2] * zeta + 1.0;
    const double derivative[3] = {corner[0] * b * c * 0.125, corner[1] * a * c * 0.125,
                                  corner[2] * a * b * 0.125};
    // Node numbers run from 1.
    const size_t node =
        static_cast<size_t>(mesh.elemNodes[8 * static_cast<size_t>(e - 1) + static_cast<size_t>(m)] - 1);
    const double point[3] = {static_cast<double>(mesh.x[node]), static_cast<double>(mesh.y[node]),
                             static_cast<double>(mesh.z[node])};
    for (int row = 0; row < 3; ++row) {
      for (int axis = 0; axis < 3; ++axis) j[row][axis] += derivative[row] * point[axis];
    }
  }
  return j[0][0] * (j[1][1] * j[2][2] - j[1][2] * j[2][1]) -
         j[0][1] * (j[1][0] * j[2][2] - j[1][2] * j[2][0]) +
         j[0][2] * (j[1][0] * j[2][1] - j[1][1] * j[2][0]);
}

}  // namespace

bool ElementTwisted(const Mesh& mesh, int32_t e) {
  const double gauss = 1.0 / std::sqrt(3.0);
  bool positive = false, negative = false;
  auto note = [&](double det) {
    positive = positive || det > 0.0;
    negative = negative || det < 0.0;
  };
  for (const double* corner : HexLocalNodes) note(Determinant(mesh, e, corner[0], corner[1], corner[2]));
  for (const double zeta : {-gauss, gauss}) {
    for (const double eta : {-gauss, gauss}) {
      for (const double xi : {-gauss, gauss}) note(Determinant(mesh, e, xi, eta, zeta));
    }
  }
  return positive && negative;
}
