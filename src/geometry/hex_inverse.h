// Which point of the reference cube an 8-node hexahedron maps onto a given
// point of space, and from that, whether the element holds the point.
#pragma once

#include <cstdint>

// A point on a face, or a rounding step beyond it, still counts as held when
// its reference coordinates lie within 1 + kFaceTolerance. The tolerance is a
// relative 5e-8 of the element's width: far above the error of the inversion
// in double (about 1e-13 for any element that is not nearly flat), so that a
// point on a face shared by two elements is never lost between them, and
// below the spacing of single-precision coordinates wherever they are larger
// than the element, so that it decides only what the stored mesh cannot.
constexpr double kFaceTolerance = 1e-7;

// Newton's method stops after this many steps without converging.
constexpr int kNewtonSteps = 24;

// Node coordinates of one element, local node m (1..8) at row m - 1.
using HexNodes = double[8][3];

struct ReferencePoint {
  bool converged = false;  // false: the map could not be inverted at the point
  double xi[3] = {};       // reference coordinates, when converged
};

// An element's trilinear map, made ready for inverting it at many points:
// x = a0 + a1 xi + a2 eta + a3 zeta + a4 xi eta + a5 eta zeta + a6 xi zeta
// + a7 xi eta zeta per axis, the residual below which a point is reached,
// and the inverse of the map's affine part (the Jacobian at the centre) as
// its adjugate over its determinant.
struct HexMap {
  double a[8][4];  // the fourth column pads each row to a vector
  double enough;
  bool affineInvertible;  // the affine part's determinant is finite and not zero
  double adjugate[3][3];  // row r: the cofactors that give reference coordinate r
  double inverseDet;
};

void PrepareHexMap(const HexNodes& nodes, HexMap& map);

// Inverts the trilinear map by Newton's method from the element's centre.
ReferencePoint InvertTrilinear(const HexMap& map, const double point[3]);
ReferencePoint InvertTrilinear(const HexNodes& nodes, const double point[3]);

// The fall-back for elements where Newton's method does not converge (flat,
// folded or twisted ones): whether the point lies in one of the six
// tetrahedra around the diagonal from local node 1 to local node 7.
bool InsideTetrahedra(const HexNodes& nodes, const double point[3]);

// True when the element holds the point (map prepared from the same nodes).
bool HexHolds(const HexMap& map, const HexNodes& nodes, const double point[3]);
bool HexHolds(const HexNodes& nodes, const double point[3]);

// The same with the nodes in single precision, local node m at x[m * stride],
// y[m * stride], z[m * stride] (read only when the fall-back needs them).
bool HexHolds(const HexMap& map, const float* x, const float* y, const float* z, int stride,
              const double point[3]);

// Points tested against one element together, lane by lane.
constexpr int kPointLanes = 8;

struct PointBatch {
  double x[kPointLanes], y[kPointLanes], z[kPointLanes];
};

// What the lanes decide for each point of a batch: not held, held, or left to
// HexHolds.
constexpr signed char kNotHeld = 0, kHeld = 1, kUndecided = 2;

// Decides the batch's first count points (the lanes up to the next multiple
// of four must hold numbers too): the first Newton step and the check after
// it run lane by lane with InvertTrilinear's own operations, so a decided
// point has HexHolds' answer bit for bit, and the points they do not decide
// are left to HexHolds.
void DecideBatch(const HexMap& map, const PointBatch& points, int count, signed char (&answer)[kPointLanes]);

// The maps of kMapLanes elements at once, element l in lane l.
constexpr int kMapLanes = kPointLanes;

struct HexMapLanes {
  double a[8][3][kMapLanes];
  double enough[kMapLanes];
  double adjugate[3][3][kMapLanes];
  double inverseDet[kMapLanes];
  int64_t invertible[kMapLanes];  // all bits set where the affine part is invertible
};

// The maps of the elements whose local node m lies at (x[m][l], y[m][l],
// z[m][l]) for lane l: each the same, bit for bit, as PrepareHexMap makes it
// alone.
void PrepareHexMaps(const float (&x)[8][kMapLanes], const float (&y)[8][kMapLanes],
                    const float (&z)[8][kMapLanes], HexMapLanes& maps);

// Lane l's map, as PrepareHexMap makes it.
void HexMapOfLane(const HexMapLanes& maps, int lane, HexMap& map);

// As DecideBatch, for point l against the element of lane l, in every lane.
void DecideAcross(const HexMapLanes& maps, const PointBatch& points, signed char (&answer)[kMapLanes]);
