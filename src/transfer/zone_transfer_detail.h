// The steps of the zone transfer (zone_transfer.h), one box at a time, for
// tests and benchmarks that drive boxes of their own.
#pragma once

#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "geometry/element_pass.h"
#include "mesh/mesh.h"
#include "mesh/zone_box.h"
#include "transfer/box_index.h"
#include "transfer/box_masks.h"
#include "transfer/transfer_counts.h"

// A box made ready for its element loop: its index, and, where the masks
// allow, the matches of the target elements found ahead, over whole stretches
// spread across the threads with the traps masked. Only the target elements
// inside the box are searched (the target's member words name them): the n-th
// of them in stretch s, counting from 0, has its match, or kNoMatch, at
// found[foundStart[s] + n]. A stretch that raised anything, or whose masks are
// not to be used, is left to the element loop.
struct BoxSearch {
  int32_t boxNumber = 0;  // 1..20 with the masks, 0 without
  bool indexed = false;
  bool ahead = false;
  BoxIndex index;
  HugePageVector<int32_t> found;
  std::vector<int32_t> foundStart;  // per stretch, and the total last
  std::vector<unsigned char> foundRaised;
};

// What the transfer keeps from box to box besides its results. The volumes of
// target elements come from the pass over the target when there is one;
// otherwise, and for the stretches the pass marked, they are computed at most
// once, when first needed: computing them lazily keeps any floating-point trap
// at the point of the run where the element is first met. The storage of the
// searches is reused by every box; there are two, so that one box's element
// loop can run while the next box is searched.
struct TransferWork {
  const ElementPass* pass = nullptr;
  bool passRaised = false;    // the pass marked a stretch
  std::vector<float> volume;  // sized at the first volume computed here
  std::vector<unsigned char> known;
  // Box membership found once for all boxes (box_masks.h), when set; the box
  // being worked through by TransferBox is boxNumber (1..20, 0 when the masks
  // are not used).
  const BoxMasks* targetMasks = nullptr;
  const BoxMasks* prototypeMasks = nullptr;
  int32_t boxNumber = 0;
  BoxSearch searches[2];
};

// Starts every target element at kStartZone and clears the counts.
void StartTransfer(Mesh& target, TransferCounts& counts, TransferWork& work);

// One box; gives kzz.
int32_t TransferBox(const ZoneBox& box, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                    TransferWork& work, TransferSearch search);
