#include "geometry/hex_quadrature.h"

#include <algorithm>

// Bottom face (zeta = -1) listed 1..4 starting along +eta, top face (zeta = +1)
// listed 5..8 starting along +xi; node 5 lies above 1, 6 above 4, 7 above 3 and
// 8 above 2. Element connectivity follows this order, so volumes depend on it.
const double HexLocalNodes[kHexNodes][3] = {
    {-1.0, -1.0, -1.0}, {-1.0, +1.0, -1.0}, {+1.0, +1.0, -1.0}, {+1.0, -1.0, -1.0},
    {-1.0, -1.0, +1.0}, {+1.0, -1.0, +1.0}, {+1.0, +1.0, +1.0}, {-1.0, +1.0, +1.0},
};

namespace {

// The rule's points and weights are single-precision values: each literal below
// is the exact Gauss-Legendre value, rounded to float by its suffix and then
// widened to double. Volumes depend on these last bits (the order-2 point is not
// 1/sqrt(3) in double, and the order-3 weights do not add up to exactly 2).
constexpr double Single(float value) { return static_cast<double>(value); }

struct GaussRule {
  double points[kMaxGaussOrder];
  double weights[kMaxGaussOrder];
};

constexpr GaussRule kGaussRules[kMaxGaussOrder] = {
    {{Single(0.0f)}, {Single(2.0f)}},
    {{Single(-0.5773502691896258f), Single(0.5773502691896258f)}, {Single(1.0f), Single(1.0f)}},
    {{Single(-0.7745966692414834f), Single(0.0f), Single(0.7745966692414834f)},
     {Single(0.5555555555555556f), Single(0.8888888888888889f), Single(0.5555555555555556f)}},
    {{Single(-0.8611363115940526f), Single(-0.3399810435848563f), Single(0.3399810435848563f),
      Single(0.8611363115940526f)},
     {Single(0.3478548451374538f), Single(0.6521451548625461f), Single(0.6521451548625461f),
      Single(0.3478548451374538f)}},
    {{Single(-0.9061798459386640f), Single(-0.5384693101056831f), Single(0.0f), Single(0.5384693101056831f),
      Single(0.9061798459386640f)},
     {Single(0.2369268850561891f), Single(0.4786286704993665f), Single(0.5688888888888889f),
      Single(0.4786286704993665f), Single(0.2369268850561891f)}},
};

}  // namespace

void GaussPoints1D(int32_t& order, double* points, double* weights) {
  if (order < 1) order = 1;
  if (order > kMaxGaussOrder) order = kMaxGaussOrder;
  const GaussRule& rule = kGaussRules[order - 1];
  for (int32_t i = 0; i < order; ++i) {
    points[i] = rule.points[i];
    weights[i] = rule.weights[i];
  }
}

HexQuadrature BuildHexQuadrature(int32_t nodesPerElement, int32_t& order) {
  double g[kMaxGaussOrder];
  double w[kMaxGaussOrder];
  GaussPoints1D(order, g, w);
  const int32_t n = order;
  // Only the eight local nodes have shape functions; a larger count must not
  // read past HexLocalNodes or write past the tables.
  const int32_t nodes = std::clamp<int32_t>(nodesPerElement, 0, kHexNodes);

  HexQuadrature q;
  q.order = n;
  q.pointCount = n * n * n;
  // Point p = (k-1)n^2 + (j-1)n + i lies at (g_i, g_j, g_k): xi runs fastest,
  // then eta, then zeta. Every product is grouped as written, 0.125 last.
  int32_t p = 0;
  for (int32_t k = 0; k < n; ++k) {
    for (int32_t j = 0; j < n; ++j) {
      for (int32_t i = 0; i < n; ++i) {
        const double wij = w[i] * w[j];
        q.weight[p] = wij * w[k];
        const double xi = g[i];
        const double eta = g[j];
        const double zeta = g[k];
        for (int32_t m = 0; m < nodes; ++m) {
          const double xim = HexLocalNodes[m][0];
          const double etam = HexLocalNodes[m][1];
          const double zetam = HexLocalNodes[m][2];
          const double a = xim * xi + 1.0;
          const double b = etam * eta + 1.0;
          const double c = zetam * zeta + 1.0;

          const double cb = c * b;
          const double cba = cb * a;
          q.shape[p][m] = cba * 0.125;

          const double xic = xim * c;
          const double xicb = xic * b;
          q.dShapeDXi[p][m] = xicb * 0.125;

          const double etac = etam * c;
          const double etaca = etac * a;
          q.dShapeDEta[p][m] = etaca * 0.125;

          const double zetab = zetam * b;
          const double zetaba = zetab * a;
          q.dShapeDZeta[p][m] = zetaba * 0.125;
        }
        ++p;
      }
    }
  }
  return q;
}
