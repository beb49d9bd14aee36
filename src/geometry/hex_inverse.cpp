#include "geometry/hex_inverse.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "base/kernel_targets.h"
#include "geometry/hex_quadrature.h"

namespace {

// A Newton step below this (in reference coordinates) ends the iteration, and
// so does a residual below this share of the element's half-width (the step
// it would give is about as small).
constexpr double kConverged = 1e-12;

// The local node (from 0) at each corner of the reference cube, the corner
// numbered by its signs: bit 0 set for xi = +1, bit 1 for eta, bit 2 for
// zeta (HexLocalNodes: node 1 at (-1,-1,-1), 2 at (-1,+1,-1), 3 at
// (+1,+1,-1), 4 at (+1,-1,-1), 5 at (-1,-1,+1), 6 at (+1,-1,+1), 7 at
// (+1,+1,+1), 8 at (-1,+1,+1)).
constexpr int kCornerNode[8] = {0, 3, 1, 2, 4, 5, 7, 6};

// Four lanes of doubles and their comparison masks (all bits set for true),
// in GCC's vector types: each operation is the IEEE operation lane by lane.
constexpr int kVectorLanes = 4;
using Lanes = double __attribute__((vector_size(32)));
using LaneMask = int64_t __attribute__((vector_size(32)));

// The coefficients are the corners' sums with the signs of xi, eta, zeta and
// their products: a Walsh-Hadamard transform of the corners in bit order,
// whose entry w carries the product of the signs of the bits of w (written
// out stage by stage), the three axes in the lanes of one vector. The nodes
// are in the program's local order (HexLocalNodes).
[[gnu::always_inline]] inline void MapOf(const Lanes (&h)[8], HexMap& map) {
  // Along xi.
  const Lanes a0 = h[0] + h[1], a1 = h[1] - h[0], a2 = h[2] + h[3], a3 = h[3] - h[2];
  const Lanes a4 = h[4] + h[5], a5 = h[5] - h[4], a6 = h[6] + h[7], a7 = h[7] - h[6];
  // Along eta.
  const Lanes b0 = a0 + a2, b1 = a1 + a3, b2 = a2 - a0, b3 = a3 - a1;
  const Lanes b4 = a4 + a6, b5 = a5 + a7, b6 = a6 - a4, b7 = a7 - a5;
  // Along zeta, then a0 .. a7 of the map: 1, xi, eta, zeta, xi eta, eta zeta,
  // xi zeta, xi eta zeta.
  const Lanes c0 = (b0 + b4) * 0.125, c1 = (b1 + b5) * 0.125, c2 = (b2 + b6) * 0.125, c3 = (b4 - b0) * 0.125;
  const Lanes c4 = (b3 + b7) * 0.125, c5 = (b6 - b2) * 0.125, c6 = (b5 - b1) * 0.125, c7 = (b7 - b3) * 0.125;
  std::memcpy(map.a[0], &c0, sizeof c0);
  std::memcpy(map.a[1], &c1, sizeof c1);
  std::memcpy(map.a[2], &c2, sizeof c2);
  std::memcpy(map.a[3], &c3, sizeof c3);
  std::memcpy(map.a[4], &c4, sizeof c4);
  std::memcpy(map.a[5], &c5, sizeof c5);
  std::memcpy(map.a[6], &c6, sizeof c6);
  std::memcpy(map.a[7], &c7, sizeof c7);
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

namespace {

// The rest of a map made ready once its coefficients are in place.
[[gnu::always_inline]] inline void FinishHexMap(HexMap& map) {
  const auto& a = map.a;
  double halfWidth[3];
  for (int c = 0; c < 3; ++c) halfWidth[c] = std::fabs(a[1][c]) + std::fabs(a[2][c]) + std::fabs(a[3][c]);
  map.enough = kConverged * Largest(halfWidth);
  // Cramer's rule for the affine part, its columns u, v, w: reference
  // coordinate r is the determinant with column r replaced by the right-hand
  // side, which is the right-hand side dotted with the cross product of the
  // other two columns (v x w, w x u, u x v), over the determinant.
  const double* u = a[1];
  const double* v = a[2];
  const double* w = a[3];
  const double det = Det(u, v, w);
  map.affineInvertible = det != 0.0 && std::isfinite(det);
  map.inverseDet = map.affineInvertible ? 1.0 / det : 0.0;
  const double* pairs[3][2] = {{v, w}, {w, u}, {u, v}};
  for (int r = 0; r < 3; ++r) {
    const double* p = pairs[r][0];
    const double* q = pairs[r][1];
    map.adjugate[r][0] = p[1] * q[2] - p[2] * q[1];
    map.adjugate[r][1] = p[2] * q[0] - p[0] * q[2];
    map.adjugate[r][2] = p[0] * q[1] - p[1] * q[0];
  }
}

}  // namespace

namespace {

// Compiled for each instruction set, and picked at start-up: the clones are
// kept to this file, as clang resolves them only where they are defined.
FILL_KERNEL_TARGETS
void PrepareHexMapClones(const HexNodes& nodes, HexMap& map) {
  Lanes h[8];
  for (int w = 0; w < 8; ++w) {
    const double* node = nodes[kCornerNode[w]];
    h[w] = Lanes{node[0], node[1], node[2], 0.0};
  }
  MapOf(h, map);
  FinishHexMap(map);
}

}  // namespace

void PrepareHexMap(const HexNodes& nodes, HexMap& map) { PrepareHexMapClones(nodes, map); }

ReferencePoint InvertTrilinear(const HexNodes& nodes, const double point[3]) {
  HexMap map;
  PrepareHexMap(nodes, map);
  return InvertTrilinear(map, point);
}

ReferencePoint InvertTrilinear(const HexMap& map, const double point[3]) {
  const auto& a = map.a;
  const double enough = map.enough;
  ReferencePoint result;
  // The first step, from the centre, solves the map's affine part: there the
  // residual is a0 - point and the Jacobian's columns are a1, a2, a3 (for a
  // parallelepiped this step is exact, and the next residual confirms it).
  double xi[3] = {0.0, 0.0, 0.0};
  {
    const double residual[3] = {a[0][0] - point[0], a[0][1] - point[1], a[0][2] - point[2]};
    if (!std::isfinite(residual[0]) || !std::isfinite(residual[1]) || !std::isfinite(residual[2]))
      return result;
    if (Largest(residual) <= enough) {
      result.converged = true;
      return result;
    }
    if (!map.affineInvertible) return result;
    double delta[3];
    for (int r = 0; r < 3; ++r) {
      const double* m = map.adjugate[r];
      delta[r] = (m[0] * residual[0] + m[1] * residual[1] + m[2] * residual[2]) * map.inverseDet;
    }
    for (int c = 0; c < 3; ++c) xi[c] -= delta[c];
    if (!std::isfinite(delta[0]) || !std::isfinite(delta[1]) || !std::isfinite(delta[2])) return result;
    if (Largest(delta) <= kConverged) {
      result.converged = true;
      for (int c = 0; c < 3; ++c) result.xi[c] = xi[c];
      return result;
    }
  }
  for (int step = 1; step < kNewtonSteps; ++step) {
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
  const double* first = nodes[kCornerNode[0]];
  const double* last = nodes[kCornerNode[7]];
  for (const auto& order : kAxisOrders) {
    const double* b = nodes[kCornerNode[order[0]]];
    const double* c = nodes[kCornerNode[order[0] | order[1]]];
    if (InsideTetrahedron(first, b, c, last, point)) return true;
  }
  return false;
}

bool HexHolds(const HexMap& map, const HexNodes& nodes, const double point[3]) {
  const ReferencePoint reference = InvertTrilinear(map, point);
  if (!reference.converged) return InsideTetrahedra(nodes, point);
  return Largest(reference.xi) <= 1.0 + kFaceTolerance;
}

bool HexHolds(const HexMap& map, const float* x, const float* y, const float* z, int stride,
              const double point[3]) {
  const ReferencePoint reference = InvertTrilinear(map, point);
  if (reference.converged) return Largest(reference.xi) <= 1.0 + kFaceTolerance;
  HexNodes nodes;
  for (int m = 0; m < 8; ++m) {
    const ptrdiff_t at = static_cast<ptrdiff_t>(m) * stride;
    nodes[m][0] = x[at];
    nodes[m][1] = y[at];
    nodes[m][2] = z[at];
  }
  return InsideTetrahedra(nodes, point);
}

bool HexHolds(const HexNodes& nodes, const double point[3]) {
  HexMap map;
  PrepareHexMap(nodes, map);
  return HexHolds(map, nodes, point);
}

namespace {

// A map's numbers for four lanes: the same map in each (a batch of points
// against one element) or one element's map per lane.
struct MapVectors {
  Lanes a[8][3];
  Lanes enough;
  Lanes adjugate[3][3];
  Lanes inverseDet;
  LaneMask invertible;
};

// The helpers give their vectors through references: GCC warns about
// passing them by value between functions compiled for different vector
// widths, however the helpers are inlined.

// The magnitudes of three vectors (the sign bit cleared), whether all three
// are finite, and the largest.
struct Magnitudes {
  Lanes f0, f1, f2;
  LaneMask finite;
  Lanes largest;
};

[[gnu::always_inline]] inline void Measure(const Lanes& v0, const Lanes& v1, const Lanes& v2, Magnitudes& m) {
  constexpr int64_t kSign = 0x7fffffffffffffff;
  constexpr double kMax = std::numeric_limits<double>::max();
  m.f0 = (Lanes)((LaneMask)v0 & kSign);
  m.f1 = (Lanes)((LaneMask)v1 & kSign);
  m.f2 = (Lanes)((LaneMask)v2 & kSign);
  m.finite = (m.f0 <= kMax) & (m.f1 <= kMax) & (m.f2 <= kMax);
  const Lanes ab = m.f0 > m.f1 ? m.f0 : m.f1;
  m.largest = ab > m.f2 ? ab : m.f2;
}

[[gnu::always_inline]] inline void LoadLanes(const double* from, Lanes& to) {
  std::memcpy(&to, from, sizeof to);
}

// Points v .. v + 3 of the batch. Every lane computes every quantity, whether
// its answer needs it or not, so that the lanes run as one vector; each
// answer is then picked in the order InvertTrilinear decides.
[[gnu::always_inline]] inline void DecideVector(const MapVectors& map, const PointBatch& p, int v,
                                                signed char* answer) {
  Lanes px, py, pz;
  LoadLanes(&p.x[v], px);
  LoadLanes(&p.y[v], py);
  LoadLanes(&p.z[v], pz);
  const auto& a = map.a;
  const auto& m = map.adjugate;
  const Lanes r0 = a[0][0] - px, r1 = a[0][1] - py, r2 = a[0][2] - pz;
  Magnitudes m0;
  Measure(r0, r1, r2, m0);
  const LaneMask atCentre = m0.largest <= map.enough;

  const Lanes d0 = (m[0][0] * r0 + m[0][1] * r1 + m[0][2] * r2) * map.inverseDet;
  const Lanes d1 = (m[1][0] * r0 + m[1][1] * r1 + m[1][2] * r2) * map.inverseDet;
  const Lanes d2 = (m[2][0] * r0 + m[2][1] * r1 + m[2][2] * r2) * map.inverseDet;
  const Lanes s = 0.0 - d0, t = 0.0 - d1, u = 0.0 - d2;
  Magnitudes m1;
  Measure(d0, d1, d2, m1);
  const LaneMask stepSmall = m1.largest <= kConverged;

  const Lanes e0 = a[0][0] + a[1][0] * s + a[2][0] * t + a[3][0] * u + a[4][0] * s * t + a[5][0] * t * u +
                   a[6][0] * s * u + a[7][0] * s * t * u - px;
  const Lanes e1 = a[0][1] + a[1][1] * s + a[2][1] * t + a[3][1] * u + a[4][1] * s * t + a[5][1] * t * u +
                   a[6][1] * s * u + a[7][1] * s * t * u - py;
  const Lanes e2 = a[0][2] + a[1][2] * s + a[2][2] * t + a[3][2] * u + a[4][2] * s * t + a[5][2] * t * u +
                   a[6][2] * s * u + a[7][2] * s * t * u - pz;
  Magnitudes m2;
  Measure(e0, e1, e2, m2);
  const LaneMask reached = m2.largest <= map.enough;
  Magnitudes mx;
  Measure(s, t, u, mx);
  const LaneMask inside = mx.largest <= 1.0 + kFaceTolerance;

  // Decided where the centre already reaches the point, or the step is
  // finite and either small or reaching the point.
  const LaneMask decidedAfterStep = map.invertible & m1.finite & (stepSmall | (m2.finite & reached));
  const LaneMask decided = m0.finite & (atCentre | decidedAfterStep);
  const LaneMask in = atCentre | inside;
  for (int l = 0; l < kVectorLanes; ++l) answer[l] = decided[l] ? (in[l] ? kHeld : kNotHeld) : kUndecided;
}

}  // namespace

namespace {

FILL_KERNEL_TARGETS
void DecideBatchClones(const HexMap& map, const PointBatch& p, int count,
                       signed char (&answer)[kPointLanes]) {
  MapVectors vectors;
#pragma GCC unroll 8
  for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) vectors.a[k][c] = Lanes{} + map.a[k][c];
  }
#pragma GCC unroll 3
  for (int r = 0; r < 3; ++r) {
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) vectors.adjugate[r][c] = Lanes{} + map.adjugate[r][c];
  }
  vectors.enough = Lanes{} + map.enough;
  vectors.inverseDet = Lanes{} + map.inverseDet;
  const int64_t invertible = map.affineInvertible ? -1 : 0;
  vectors.invertible = LaneMask{invertible, invertible, invertible, invertible};
  for (int v = 0; v < count; v += kVectorLanes) {
    DecideVector(vectors, p, v, &answer[v]);
  }
}

}  // namespace

void DecideBatch(const HexMap& map, const PointBatch& p, int count, signed char (&answer)[kPointLanes]) {
  DecideBatchClones(map, p, count, answer);
}

namespace {

FILL_KERNEL_TARGETS
void DecideAcrossClones(const HexMapLanes& maps, const PointBatch& p, signed char (&answer)[kMapLanes]) {
  for (int v = 0; v < kMapLanes; v += kVectorLanes) {
    MapVectors vectors;
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) LoadLanes(&maps.a[k][c][v], vectors.a[k][c]);
    }
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) LoadLanes(&maps.adjugate[r][c][v], vectors.adjugate[r][c]);
    }
    LoadLanes(&maps.enough[v], vectors.enough);
    LoadLanes(&maps.inverseDet[v], vectors.inverseDet);
    std::memcpy(&vectors.invertible, &maps.invertible[v], sizeof vectors.invertible);
    DecideVector(vectors, p, v, &answer[v]);
  }
}

}  // namespace

void DecideAcross(const HexMapLanes& maps, const PointBatch& p, signed char (&answer)[kMapLanes]) {
  DecideAcrossClones(maps, p, answer);
}

namespace {

// The maps of a batch of elements, lane by lane, with PrepareHexMap's own
// operations in the same order.
FILL_KERNEL_TARGETS
void PrepareHexMapsClones(const float (&x)[8][kMapLanes], const float (&y)[8][kMapLanes],
                          const float (&z)[8][kMapLanes], HexMapLanes& maps) {
  using Quarter = float __attribute__((vector_size(16)));
  const float(*axes[3])[kMapLanes] = {x, y, z};
  for (int v = 0; v < kMapLanes; v += kVectorLanes) {
    Lanes coefficient[8][3];
#pragma GCC unroll 3
    for (int c = 0; c < 3; ++c) {
      Lanes h[8];
#pragma GCC unroll 8
      for (int w = 0; w < 8; ++w) {
        Quarter f;
        std::memcpy(&f, &axes[c][kCornerNode[w]][v], sizeof f);
        h[w] = __builtin_convertvector(f, Lanes);
      }
      // Along xi, eta and zeta, as MapOf.
      const Lanes a0 = h[0] + h[1], a1 = h[1] - h[0], a2 = h[2] + h[3], a3 = h[3] - h[2];
      const Lanes a4 = h[4] + h[5], a5 = h[5] - h[4], a6 = h[6] + h[7], a7 = h[7] - h[6];
      const Lanes b0 = a0 + a2, b1 = a1 + a3, b2 = a2 - a0, b3 = a3 - a1;
      const Lanes b4 = a4 + a6, b5 = a5 + a7, b6 = a6 - a4, b7 = a7 - a5;
      coefficient[0][c] = (b0 + b4) * 0.125;
      coefficient[1][c] = (b1 + b5) * 0.125;
      coefficient[2][c] = (b2 + b6) * 0.125;
      coefficient[3][c] = (b4 - b0) * 0.125;
      coefficient[4][c] = (b3 + b7) * 0.125;
      coefficient[5][c] = (b6 - b2) * 0.125;
      coefficient[6][c] = (b5 - b1) * 0.125;
      coefficient[7][c] = (b7 - b3) * 0.125;
    }
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) std::memcpy(&maps.a[k][c][v], &coefficient[k][c], sizeof(Lanes));
    }
    // As FinishHexMap.
    const auto& u = coefficient[1];
    const auto& q = coefficient[2];
    const auto& w = coefficient[3];
    Magnitudes mu, mq, mw;
    Measure(u[0], u[1], u[2], mu);
    Measure(q[0], q[1], q[2], mq);
    Measure(w[0], w[1], w[2], mw);
    Magnitudes half;
    Measure(mu.f0 + mq.f0 + mw.f0, mu.f1 + mq.f1 + mw.f1, mu.f2 + mq.f2 + mw.f2, half);
    const Lanes enough = kConverged * half.largest;
    const Lanes det = u[0] * (q[1] * w[2] - q[2] * w[1]) - q[0] * (u[1] * w[2] - u[2] * w[1]) +
                      w[0] * (u[1] * q[2] - u[2] * q[1]);
    Magnitudes md;
    Measure(det, det, det, md);
    const LaneMask invertible = (det != 0.0) & md.finite;
    const Lanes inverseDet = invertible ? 1.0 / det : Lanes{};
    std::memcpy(&maps.enough[v], &enough, sizeof enough);
    std::memcpy(&maps.inverseDet[v], &inverseDet, sizeof inverseDet);
    std::memcpy(&maps.invertible[v], &invertible, sizeof invertible);
    const Lanes(*pairs[3][2])[3] = {{&q, &w}, {&w, &u}, {&u, &q}};
#pragma GCC unroll 3
    for (int r = 0; r < 3; ++r) {
      const Lanes(&p)[3] = *pairs[r][0];
      const Lanes(&o)[3] = *pairs[r][1];
      const Lanes row[3] = {p[1] * o[2] - p[2] * o[1], p[2] * o[0] - p[0] * o[2], p[0] * o[1] - p[1] * o[0]};
#pragma GCC unroll 3
      for (int c = 0; c < 3; ++c) std::memcpy(&maps.adjugate[r][c][v], &row[c], sizeof(Lanes));
    }
  }
}

}  // namespace

void PrepareHexMaps(const float (&x)[8][kMapLanes], const float (&y)[8][kMapLanes],
                    const float (&z)[8][kMapLanes], HexMapLanes& maps) {
  PrepareHexMapsClones(x, y, z, maps);
}

void HexMapOfLane(const HexMapLanes& maps, int lane, HexMap& map) {
  for (int k = 0; k < 8; ++k) {
    for (int c = 0; c < 3; ++c) map.a[k][c] = maps.a[k][c][lane];
    map.a[k][3] = 0.0;
  }
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) map.adjugate[r][c] = maps.adjugate[r][c][lane];
  }
  map.enough = maps.enough[lane];
  map.inverseDet = maps.inverseDet[lane];
  map.affineInvertible = maps.invertible[lane] != 0;
}
