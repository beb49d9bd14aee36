// The box-restricted zone transfer from a prototype mesh to a target mesh.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry/element_pass.h"
#include "mesh/mesh.h"
#include "mesh/zone_box.h"
#include "recio/huge_pages.h"
#include "transfer/box_index.h"
#include "transfer/box_masks.h"

// The zone code every target element starts with.
constexpr int16_t kStartZone = 11;

// The counts grow by the target's kel per box, so over 20 boxes they need more
// than 32 bits once a target passes about 10^8 elements.
struct TransferCounts {
  int64_t replaceCount = 0;
  int64_t notDefinedCount = 0;
  float Vunds = 0.0f;
  // A target beyond the old capacity adds its unmatched volumes here, in
  // double; Vunds is then this sum rounded to single after every box.
  bool wideVunds = false;
  double VundsWide = 0.0;
};

// A box made ready for its element loop: its index, and, where the masks
// allow, the matches of the target elements found ahead, over whole stretches
// spread across the threads with the traps masked: found[i] is the match of
// target element i (from 0), kNoMatch or kOutside. A stretch that raised
// anything, or whose masks are not to be used, is left to the element loop.
struct BoxSearch {
  int32_t boxNumber = 0;  // 1..20 with the masks, 0 without
  bool indexed = false;
  bool ahead = false;
  BoxIndex index;
  BulkVector<int32_t> found;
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
float CachedElementVolume(const Mesh& mesh, TransferWork& work, int32_t e);

// The volume of target element e (from 1): from the pass where it holds one.
inline float TargetVolume(const Mesh& mesh, TransferWork& work, int32_t e) {
  if (work.pass != nullptr && !work.pass->Raised(e)) {
    return work.pass->elementVolume[static_cast<size_t>(e - 1)];
  }
  return CachedElementVolume(mesh, work, e);
}

enum class TransferSearch { Indexed, Exhaustive };

// Works through boxes 1..KZON (KZON is at most 20; nothing for 0 or less):
// sets every target zone code, the counts, and prints " kzz1=", kzz per box.
// Both searches give the same codes, counts and traps; Indexed is the fast one.
void ZoneTransfer(const BoxTable& boxes, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                  TransferSearch search = TransferSearch::Indexed, const ElementPass* targetPass = nullptr);

// One box without printing; gives kzz. For tests and benchmarks.
int32_t TransferBox(const ZoneBox& box, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                    TransferWork& work, TransferSearch search);

// Starts every target element at kStartZone and clears the counts.
void StartTransfer(Mesh& target, TransferCounts& counts, TransferWork& work);
