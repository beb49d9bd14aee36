// The bounding boxes of a mesh's elements, found kBoxLanes elements at a
// time: each box is the box of the element's nodes, widened by kWidenBounds
// of its size and rounded outwards to single precision.
#pragma once

#include <cstdint>

#include "base/huge_pages.h"
#include "mesh/mesh.h"

// A point within the face tolerance of an element may lie a hair outside the
// box of its nodes; the boxes are widened by this share of their size, so
// that no search by boxes hides it.
constexpr double kWidenBounds = 1e-6;

// Element boxes are found kBoxLanes elements at a time, lane by lane, so that
// the compiler can vectorise them; every lane does the same exact operations
// as one element alone, whichever instruction set runs.
constexpr int kBoxLanes = 8;

struct BoxBatch {
  float x[kNodesPerElement][kBoxLanes], y[kNodesPerElement][kBoxLanes], z[kNodesPerElement][kBoxLanes];
};

// The nodes of elements first .. first + count - 1 (from 0; node numbers from
// 1); unused lanes hold zeros.
void GatherBoxBatch(const Mesh& mesh, int32_t first, int32_t count, BoxBatch& b);

// The widened boxes of a batch: box[c][l] the lowest and box[c + 3][l] the
// highest coordinate c of lane l. The nodes' coordinates must be finite.
void BoxKernel(const BoxBatch& b, float (&box)[6][kBoxLanes]);

// The box of a mesh's nodes (empty: no nodes), and how far any element's
// box is widened beyond the box of its own nodes at most.
struct NodeBox {
  bool empty = true;
  float lo[3] = {}, hi[3] = {};
  double widening[3] = {};
};

NodeBox BoxOfNodes(const Mesh& mesh);

// The box that holds every element's widened box, with room for rounding,
// rounded outwards to single precision: a point beyond it is in no element's
// box.
void ReachOfElements(const NodeBox& nodes, float (&lo)[3], float (&hi)[3]);

// Per node (from 0), the sides of the box lo .. hi that it lies beyond by more
// than any element's box is widened: bit 2c set below it on axis c, bit
// 2c + 1 above it. When the eight nodes of an element share a bit, its box
// misses lo .. hi, and the element need not be looked at.
HugePageVector<uint8_t> FarSides(const Mesh& mesh, const NodeBox& nodes, const float lo[3],
                                 const float hi[3]);
