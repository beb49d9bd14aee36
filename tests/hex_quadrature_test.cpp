/*
 * Pins the numbers behind integration over an eight-node hexahedron: first the one-dimensional
 * Gauss rules, then the three-dimensional table of weights, shape values and shape derivatives
 * built for a given order. Both calls take the order by reference and write the adjusted value
 * back, so each test passes a local variable and checks it or the resulting point count. Values
 * are compared with exact equality, so a change in precision or rounding can fail a test even when
 * the mathematics is unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/hex_quadrature.h"

namespace {

struct RuleCase {
  int32_t order;
  std::vector<double> points;
  std::vector<double> weights;
};

// Single-precision Gauss-Legendre values widened to double; each decimal reads
// back to exactly that double.
TEST(GaussPoints1D, GivesTheSinglePrecisionRuleOfEachOrder) {
  const RuleCase cases[] = {
      {1, {0.0}, {2.0}},
      {2, {-0.5773502588272095, 0.5773502588272095}, {1.0, 1.0}},
      {3,
       {-0.7745966911315918, 0.0, 0.7745966911315918},
       {0.5555555820465088, 0.8888888955116272, 0.5555555820465088}},
      {4,
       {-0.8611363172531128, -0.3399810492992401, 0.3399810492992401, 0.8611363172531128},
       {0.3478548526763916, 0.6521451473236084, 0.6521451473236084, 0.3478548526763916}},
      {5,
       {-0.9061798453330994, -0.5384693145751953, 0.0, 0.5384693145751953, 0.9061798453330994},
       {0.2369268834590912, 0.47862866520881653, 0.5688889026641846, 0.47862866520881653,
        0.2369268834590912}},
  };
  for (const RuleCase& c : cases) {
    int32_t order = c.order;
    double points[kMaxGaussOrder] = {};
    double weights[kMaxGaussOrder] = {};
    GaussPoints1D(order, points, weights);
    // A changed order ends the whole test here, before values of the wrong rule are compared.
    ASSERT_EQ(order, c.order);
    for (int32_t i = 0; i < c.order; ++i) {
      EXPECT_EQ(points[i], c.points[i]) << "order " << c.order << " point " << i + 1;
      EXPECT_EQ(weights[i], c.weights[i]) << "order " << c.order << " weight " << i + 1;
    }
  }
}

TEST(GaussPoints1D, AdjustsTheOrderIntoOneToFive) {
  const struct {
    int32_t given;
    int32_t adjusted;
  } cases[] = {{0, 1}, {-1, 1}, {INT32_MIN, 1}, {6, 5}, {INT32_MAX, 5}};
  for (const auto& c : cases) {
    int32_t order = c.given;
    double points[kMaxGaussOrder] = {};
    double weights[kMaxGaussOrder] = {};
    GaussPoints1D(order, points, weights);
    EXPECT_EQ(order, c.adjusted) << "given " << c.given;
  }
}

TEST(BuildHexQuadrature, OrderBelowOneIsTheOnePointRule) {
  for (int32_t given : {0, -4}) {
    int32_t order = given;
    const HexQuadrature q = BuildHexQuadrature(kHexNodes, order);
    EXPECT_EQ(order, 1);
    EXPECT_EQ(q.order, 1);
    ASSERT_EQ(q.pointCount, 1);
    // The single weight is 2 * 2 * 2 = 8, the volume of the cube from -1 to +1.
    EXPECT_EQ(q.weight[0], 8.0);
    for (int m = 0; m < kHexNodes; ++m) EXPECT_EQ(q.shape[0][m], 0.125) << "node " << m + 1;
  }
}

TEST(BuildHexQuadrature, OrderAboveFiveGives125Points) {
  int32_t order = 6;
  const HexQuadrature q = BuildHexQuadrature(kHexNodes, order);
  EXPECT_EQ(order, 5);
  EXPECT_EQ(q.order, 5);
  EXPECT_EQ(q.pointCount, 125);
  const double w1 = 0.2369268834590912;
  const double w3 = 0.5688889026641846;
  EXPECT_EQ(q.weight[0], (w1 * w1) * w1);
  // With xi fastest, the middle point of each direction has index 2 + 5 * 2 + 25 * 2 = 62.
  EXPECT_EQ(q.weight[62], (w3 * w3) * w3);  // point 63, the centre
  EXPECT_EQ(q.weight[124], (w1 * w1) * w1);
  // At the centre the eta and zeta factors are both 1, leaving the node's own xi coordinate over
  // 8.
  for (int m = 0; m < kHexNodes; ++m) EXPECT_EQ(q.dShapeDXi[62][m], HexLocalNodes[m][0] * 0.125);
}

TEST(BuildHexQuadrature, OrderTwoAtPointOneToTheLastBit) {
  int32_t order = 2;
  const HexQuadrature q = BuildHexQuadrature(kHexNodes, order);
  ASSERT_EQ(q.pointCount, 8);
  for (int p = 0; p < 8; ++p) EXPECT_EQ(q.weight[p], 1.0) << "point " << p + 1;

  // Point 1 has all coordinates at -0.57735, so each factor is 1.57735 where the node's sign
  // agrees and 0.42265 where it differs. Zero to three differing signs give s1 to s4, for example
  // s1 = 1.57735^3 / 8 = 0.49056.
  const double s1 = 0.4905626024940781, s2 = 0.13144585726148808, s3 = 0.03522081239655049,
               s4 = 0.009437388531806219;
  const double expectedShape[kHexNodes] = {s1, s2, s3, s2, s2, s3, s4, s3};
  // The xi factor drops out, so only eta and zeta signs choose d1, d2 or d3, and the node's xi
  // gives the sign.
  const double d1 = 0.3110042298777831, d2 = 0.08333333482901928, d3 = 0.022329100464178353;
  const double expectedDXi[kHexNodes] = {-d1, -d2, +d2, +d1, -d2, +d2, +d3, -d3};
  double sum = 0.0;
  for (int m = 0; m < kHexNodes; ++m) {
    EXPECT_EQ(q.shape[0][m], expectedShape[m]) << "node " << m + 1;
    EXPECT_EQ(q.dShapeDXi[0][m], expectedDXi[m]) << "node " << m + 1;
    sum = sum + q.shape[0][m];
  }
  EXPECT_EQ(sum, 1.0);
  EXPECT_EQ(q.dShapeDEta[0][0], -d1);
  // Node 2 differs from node 1 only in eta, and node 5 only in zeta, hence equal size and opposite
  // sign.
  EXPECT_EQ(q.dShapeDEta[0][1], +d1);
  EXPECT_EQ(q.dShapeDZeta[0][0], -d1);
  EXPECT_EQ(q.dShapeDZeta[0][4], +d1);
}

// Each order-2 point lies nearest one corner, whose shape function is largest
// there: this pins both the point order (xi fastest, then eta, then zeta) and
// every row of the local node table (node 2 at (-1,+1,-1), node 6 at (+1,-1,+1)).
TEST(BuildHexQuadrature, OrderTwoPointsRunXiFastestOverTheLocalNodes) {
  int32_t order = 2;
  const HexQuadrature q = BuildHexQuadrature(kHexNodes, order);
  // Node numbers count from 1. Point 2 is at (+,-,-), which is node 4, not node 2.
  const int nearestNode[8] = {1, 4, 2, 3, 5, 6, 8, 7};
  for (int p = 0; p < 8; ++p) {
    EXPECT_EQ(q.shape[p][nearestNode[p] - 1], 0.4905626024940781) << "point " << p + 1;
  }
}

TEST(BuildHexQuadrature, OrderThreeWeightsCarryTheSinglePrecisionError) {
  int32_t order = 3;
  const HexQuadrature q = BuildHexQuadrature(kHexNodes, order);
  ASSERT_EQ(q.pointCount, 27);
  double sum = 0.0;
  for (int p = 0; p < q.pointCount; ++p) sum = sum + q.weight[p];
  // The one-dimensional weights add up to about 2.0000000596, and the cube of that exceeds 8 by
  // about 7.15e-7.
  EXPECT_EQ(sum, 8.000000715255759);
}

}  // namespace
