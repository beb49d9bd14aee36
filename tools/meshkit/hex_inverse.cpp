#include "hex_inverse.h"

#include <cmath>

#include "geometry/hex_quadrature.h"

namespace {

// A Newton step below this (in reference coordinates) ends the iteration, and
// so does a residual below this share of the element's half-width (the step
// it would give is about as small).
constexpr double kConverged = 1e-12;

// The trilinear map written as x = a0 + a1 xi + a2 eta + a3 zeta + a4 xi eta
// + a5 eta zeta + a6 xi zeta + a7 xi eta zeta, per axis, from the nodes in the
// program's local order (HexLocalNodes).
struct Trilinear {
  double a[8][3];
};

// The corner of the reference cube at (+-1, +-1, +-1) as local node index
// (from 0): bit 0 set for xi = +1, bit 1 for eta, bit 2 for zeta.
struct CornerTable {
  int node[8] = {};
  CornerTable() {
    for (int m = 0; m < kHexNodes; ++m) {
      const int bits = (HexLocalNodes[m][0] > 0.0 ? 1 : 0) | (HexLocalNodes[m][1] > 0.0 ? 2 : 0) |
                       (HexLocalNodes[m][2] > 0.0 ? 4 : 0);
      node[bits] = m;
    }
  }
};

const CornerTable kCorners;

// The coefficients are the corners' sums with the signs of xi, eta, zeta and
// their products: a Walsh-Hadamard transform of the corners in bit order,
// whose entry w carries the product of the signs of the bits of w.
Trilinear MapOf(const HexNodes& nodes) {
  static constexpr int kCoefficientOf[8] = {0, 1, 2, 4, 3, 6, 5, 7};
  Trilinear map;
  for (int c = 0; c < 3; ++c) {
    double h[8];
    for (int b = 0; b < 8; ++b) h[b] = nodes[kCorners.node[b]][c];
    for (int half = 1; half < 8; half *= 2) {
      for (int b = 0; b < 8; ++b) {
        if ((b & half) != 0) continue;
        const double low = h[b];
        const double high = h[b | half];
        h[b] = low + high;
        h[b | half] = high - low;
      }
    }
    for (int k = 0; k < 8; ++k) map.a[k][c] = h[kCoefficientOf[k]] * 0.125;
  }
  return map;
}

// The largest magnitude of three finite values.
double Largest(const double v[3]) {
  const double a = std::fabs(v[0]), b = std::fabs(v[1]), c = std::fabs(v[2]);
  const double ab = a > b ? a : b;
  return ab > c ? ab : c;
}

// Determinant of the 3 x 3 matrix of columns a, b, c.
double Det(const double a[3], const double b[3], const double c[3]) {
  return a[0] * (b[1] * c[2] - b[2] * c[1]) - b[0] * (a[1] * c[2] - a[2] * c[1]) +
         c[0] * (a[1] * b[2] - a[2] * b[1]);
}

double Orient(const double a[3], const double b[3], const double c[3], const double d[3]) {
  const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
  const double v[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
  const double w[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
  return Det(u, v, w);
}

bool InsideTetrahedron(const double* a, const double* b, const double* c, const double* d, const double* p) {
  const double volume = Orient(a, b, c, d);
  if (!(volume != 0.0) || !std::isfinite(volume)) return false;
  const double parts[4] = {Orient(p, b, c, d), Orient(a, p, c, d), Orient(a, b, p, d), Orient(a, b, c, p)};
  for (const double part : parts) {
    if (!(part / volume >= -kFaceTolerance)) return false;
  }
  return true;
}

}  // namespace

ReferencePoint InvertTrilinear(const HexNodes& nodes, const double point[3]) {
  const Trilinear map = MapOf(nodes);
  const auto& a = map.a;
  ReferencePoint result;
  double halfWidth[3];
  for (int c = 0; c < 3; ++c) halfWidth[c] = std::fabs(a[1][c]) + std::fabs(a[2][c]) + std::fabs(a[3][c]);
  const double enough = kConverged * Largest(halfWidth);
  double xi[3] = {0.0, 0.0, 0.0};
  for (int step = 0; step < kNewtonSteps; ++step) {
    const double s = xi[0], t = xi[1], u = xi[2];
    double residual[3];
    for (int c = 0; c < 3; ++c) {
      residual[c] = a[0][c] + a[1][c] * s + a[2][c] * t + a[3][c] * u + a[4][c] * s * t + a[5][c] * t * u +
                    a[6][c] * s * u + a[7][c] * s * t * u - point[c];
    }
    if (!std::isfinite(residual[0]) || !std::isfinite(residual[1]) || !std::isfinite(residual[2]))
      return result;
    if (Largest(residual) <= enough) {
      result.converged = true;
      for (int c = 0; c < 3; ++c) result.xi[c] = xi[c];
      return result;
    }
    double dXi[3], dEta[3], dZeta[3];
    for (int c = 0; c < 3; ++c) {
      dXi[c] = a[1][c] + a[4][c] * t + a[6][c] * u + a[7][c] * t * u;
      dEta[c] = a[2][c] + a[4][c] * s + a[5][c] * u + a[7][c] * s * u;
      dZeta[c] = a[3][c] + a[5][c] * t + a[6][c] * s + a[7][c] * s * t;
    }
    const double det = Det(dXi, dEta, dZeta);
    if (!(det != 0.0) || !std::isfinite(det)) return result;
    // Cramer's rule for J delta = residual.
    const double inverse = 1.0 / det;
    const double delta[3] = {Det(residual, dEta, dZeta) * inverse, Det(dXi, residual, dZeta) * inverse,
                             Det(dXi, dEta, residual) * inverse};
    for (int c = 0; c < 3; ++c) xi[c] -= delta[c];
    if (!std::isfinite(delta[0]) || !std::isfinite(delta[1]) || !std::isfinite(delta[2])) return result;
    const double size = Largest(delta);
    if (size <= kConverged) {
      result.converged = true;
      for (int c = 0; c < 3; ++c) result.xi[c] = xi[c];
      return result;
    }
  }
  return result;
}

bool InsideTetrahedra(const HexNodes& nodes, const double point[3]) {
  // The six monotone paths from corner 0 to corner 7, one axis at a time.
  static constexpr int kAxisOrders[6][3] = {{1, 2, 4}, {1, 4, 2}, {2, 1, 4}, {2, 4, 1}, {4, 1, 2}, {4, 2, 1}};
  const double* first = nodes[kCorners.node[0]];
  const double* last = nodes[kCorners.node[7]];
  for (const auto& order : kAxisOrders) {
    const double* b = nodes[kCorners.node[order[0]]];
    const double* c = nodes[kCorners.node[order[0] | order[1]]];
    if (InsideTetrahedron(first, b, c, last, point)) return true;
  }
  return false;
}

bool HexHolds(const HexNodes& nodes, const double point[3]) {
  const ReferencePoint reference = InvertTrilinear(nodes, point);
  if (!reference.converged) return InsideTetrahedra(nodes, point);
  return Largest(reference.xi) <= 1.0 + kFaceTolerance;
}
