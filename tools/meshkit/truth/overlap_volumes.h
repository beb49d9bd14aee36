// The volume a target element shares with the prototype, zone by zone,
// computed exactly for the polyhedral form of both meshes' elements
// (geometry/hex_tetrahedra.h): the form's tetrahedra are clipped against one
// another, each plane's points counted inside, so that faces that coincide
// leave no sliver.
//
// Every tetrahedron counts as the point set it spans, whatever its
// orientation: an inverted element (a mirrored node order) is its body; a
// twisted one is its tetrahedra counted as often as they cover a point, the
// same way on both sides, so that its shares still add up to its body.
// Coordinates must be finite (meshkit refuses other meshes when it reads
// them); nothing then overflows or divides by zero.
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "geometry/hex_tetrahedra.h"
#include "mesh/mesh.h"
#include "truth/zone_judgement.h"

// The volume two forms share: each tetrahedron of `a` clipped against each
// of `b`, summed in tetrahedron order.
double FormOverlap(const HexForm& a, const HexForm& b);

// Elements of one mesh by shape, with the first of each (from 1, 0 for none).
struct ShapeCount {
  int64_t inverted = 0, flat = 0, twisted = 0;
  int32_t firstInverted = 0, firstFlat = 0, firstTwisted = 0;
};

ShapeCount CountShapes(const HugePageVector<FormShape>& shapes);

struct OverlapTable {
  // Per target element (from 0): the body of its form (its tetrahedra's
  // volumes taken positive, summed in order), and at kTrueZones * e + z its
  // volume in prototype zone z (1..20), z = 0 the rest, outside the
  // prototype (the body less the zones, never below 0).
  HugePageVector<double> body;
  HugePageVector<double> zoneVolume;
  HugePageVector<FormShape> targetShape, prototypeShape;
  int64_t clipped = 0;  // target elements whose overlaps were clipped
};

// The zone volumes of every target element. Both meshes have their
// centroids (xc, yc, zc) and zone codes 1..20 in the prototype. Only a
// target element whose box reaches into a prototype face between two zones,
// or on the prototype's boundary, is clipped against the prototype elements
// whose boxes reach into its box; any other lies in one zone, or outside,
// which the prototype element holding its centroid tells. The result does
// not depend on the number of threads.
OverlapTable OverlapZoneVolumes(const Mesh& prototype, const Mesh& target);

// A share within this part of the element's volume of the largest counts as
// as large: a tie.
constexpr double kShareTie = 1e-12;

// The zone (1..20) that holds the largest share of target element e's (from
// 0) volume; on a tie `preferred` where it is among the largest, else the
// lowest zone; 0 where the element shares no volume with the prototype or its
// form is flat.
int LargestShareZone(const OverlapTable& table, size_t e, int preferred = 0);

// The prototype elements (from 0, ascending) whose forms share volume with
// target element e (from 0), with that volume: every element whose box
// reaches into e's box is clipped. For checks on small meshes.
std::vector<std::pair<int32_t, double>> ElementOverlaps(const Mesh& prototype, const Mesh& target, int32_t e);
