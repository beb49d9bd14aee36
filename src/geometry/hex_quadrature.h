// The Gauss-Legendre rule of orders 1 to 5 and the tensor-product rule over the
// reference cube with the trilinear shape functions of the 8-node hexahedron.
#pragma once

#include <cstdint>

constexpr int kMaxGaussOrder = 5;
constexpr int kMaxHexPoints = kMaxGaussOrder * kMaxGaussOrder * kMaxGaussOrder;
constexpr int kHexNodes = 8;

// Local node m (1..8) of the reference cube at HexLocalNodes[m - 1] = {xi, eta, zeta}.
extern const double HexLocalNodes[kHexNodes][3];

struct HexQuadrature {
  int32_t order = 0;
  int32_t pointCount = 0;
  // Point p (1..pointCount) at index p - 1; node m (1..8) at index m - 1.
  double weight[kMaxHexPoints] = {};
  double shape[kMaxHexPoints][kHexNodes] = {};
  double dShapeDXi[kMaxHexPoints][kHexNodes] = {};
  double dShapeDEta[kMaxHexPoints][kHexNodes] = {};
  double dShapeDZeta[kMaxHexPoints][kHexNodes] = {};
};

// Adjusts order to 1..5 in place and fills points[0..n-1] (ascending) and weights.
void GaussPoints1D(int32_t& order, double* points, double* weights);

// Builds the tensor-product rule and shape tables; order adjusted in place.
HexQuadrature BuildHexQuadrature(int32_t nodesPerElement, int32_t& order);
