// Which boxes hold each centroid, found once for all boxes instead of once per
// box: bit k-1 of an element's mask is set when its centroid lies strictly
// inside box k. The tests compare the floats' bits as integers, which raises
// nothing; a stretch in which a centroid coordinate or a box limit is not a
// number is marked, and the transfer then decides its elements with the box
// tests themselves, in its own order, so that the trap fires where it always did.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/zone_box.h"
#include "recio/work_threads.h"

struct BoxMasks {
  int32_t boxCount = 0;
  std::vector<uint32_t> bits;         // per element (from 0)
  std::vector<unsigned char> raised;  // per stretch of kStretch elements
  // When asked for: the elements of unmarked stretches inside box k, at
  // members[k - 1], ascending.
  std::vector<int32_t> members[kMaxBoxes];
  // Element (from 0) lies in a marked stretch.
  bool Raised(int32_t element) const { return raised[static_cast<std::size_t>(element / kStretch)] != 0; }
};

// The masks of boxes 1..boxCount (at most 20) for elements 1..kel of `mesh`.
void FindBoxMasks(const BoxTable& table, int32_t boxCount, const Mesh& mesh, BoxMasks& masks);

// Lists each box's members from the masks, in one pass over all elements.
void ListBoxMembers(BoxMasks& masks);

// The masks of elements [first, last) (from 0), for FindBoxMasks and for tests
// that hold it against InsideBox. Gives true when a coordinate or a limit is
// not a number (the masks of such a stretch are not to be used).
bool BoxMaskKernel(const ZoneBox* boxes, int32_t boxCount, const float* xc, const float* yc, const float* zc,
                   int32_t first, int32_t last, uint32_t* bits);
