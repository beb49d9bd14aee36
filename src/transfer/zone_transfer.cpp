#include "transfer/zone_transfer.h"

#include <algorithm>

#include "geometry/element_volume.h"
#include "recio/huge_pages.h"
#include "recio/work_threads.h"
#include "textio/console_output.h"
#include "transfer/box_tests.h"

float CachedElementVolume(const Mesh& mesh, TransferWork& work, int32_t e) {
  const size_t i = static_cast<size_t>(e - 1);
  if (work.pass != nullptr && !work.pass->Raised(e)) return work.pass->elementVolume[i];
  if (work.known.empty()) {
    work.volume.assign(static_cast<size_t>(mesh.kel), 0.0f);
    work.known.assign(static_cast<size_t>(mesh.kel), 0);
  }
  if (!work.known[i]) {
    work.volume[i] = ElementVolume(mesh, kNodesPerElement, e);
    work.known[i] = 1;
  }
  return work.volume[i];
}

void StartTransfer(Mesh& target, TransferCounts& counts, TransferWork& work) {
  const size_t count = static_cast<size_t>(std::max(target.kel, 0));
  counts.replaceCount = 0;
  target.zone.assign(count, kStartZone);
  counts.notDefinedCount = 0;
  counts.Vunds = 0.0f;
  counts.wideVunds = BeyondCapacity(target);
  counts.VundsWide = 0.0;
  work.volume.clear();
  work.known.clear();
}

namespace {

// The reference search: every prototype element in order, the first that lies
// in the box and within the tolerances wins. Gives the prototype's index from 0,
// or -1.
int32_t FirstMatchExhaustive(const ZoneBox& box, const Mesh& prototype, float xi, float yi, float zi) {
  for (int32_t j = 0; j < prototype.kel; ++j) {
    const float xj = prototype.xc[static_cast<size_t>(j)];
    const float yj = prototype.yc[static_cast<size_t>(j)];
    const float zj = prototype.zc[static_cast<size_t>(j)];
    if (InsideBox(box, xj, yj, zj) && WithinTolerance(box, xi, yi, zi, xj, yj, zj)) return j;
  }
  return -1;
}

// An element that a box leaves unmatched adds its volume to Vunds: a single
// running sum within the old capacity, a double one beyond it. The box keeps
// the sum here, in the same order, so that it stays in a register instead of
// going through memory with every element.
struct UnmatchedSum {
  bool wide;
  float single;
  double wideSum;

  void Add(float volume) {
    if (wide) {
      wideSum = wideSum + static_cast<double>(volume);
    } else {
      single = single + volume;
    }
  }
};

}  // namespace

int32_t TransferBox(const ZoneBox& box, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                    TransferWork& work, TransferSearch search) {
  BoxIndex& index = work.index;
  const int32_t k = work.boxNumber;
  const bool indexed =
      search == TransferSearch::Indexed && BuildBoxIndex(box, prototype, index, work.prototypeMasks, k);
  const BoxMasks* masks = work.targetMasks;
  const bool useMasks = masks != nullptr && k >= 1 && k <= masks->boxCount;
  const uint32_t bit = useMasks ? uint32_t{1} << (k - 1) : 0;
  int32_t kzz = 0;
  int64_t replaced = 0;
  int64_t notDefined = 0;
  const float* xc = target.xc.data();
  const float* yc = target.yc.data();
  const float* zc = target.zc.data();
  const int32_t kel = std::max<int32_t>(target.kel, 0);
  UnmatchedSum unmatched{counts.wideVunds, counts.Vunds, counts.VundsWide};

  // With the masks and the index, the searches of the box run first, over
  // whole stretches spread across the threads with the traps masked: found[i]
  // is the match of target i, kNoMatch, or kOutside. A stretch that raised
  // anything, or whose masks are not to be used, is left to the loop below.
  constexpr int32_t kNoMatch = -1;
  constexpr int32_t kOutside = -2;
  const bool ahead = useMasks && indexed;
  if (ahead) {
    ResizeForBulk(work.found, static_cast<size_t>(kel));
    work.foundRaised.assign(static_cast<size_t>(StretchCount(kel)), 0);
    RunStretches(
        StretchCount(kel),
        [&](int32_t stretch) {
          const int32_t first = stretch * kStretch;
          if (masks->Raised(first)) return true;
          const int32_t last = std::min(kel, first + kStretch);
          const uint32_t* bits = masks->bits.data();
          int32_t* found = work.found.data();
          for (int32_t i = first; i < last; ++i) {
            const size_t s = static_cast<size_t>(i);
            found[s] = (bits[s] & bit) == 0 ? kOutside
                                            : FirstMatchIndexed(index, box, prototype, xc[s], yc[s], zc[s]);
          }
          return false;
        },
        work.foundRaised.data());
  }

  for (int32_t first = 0; first < kel; first += kStretch) {
    const int32_t last = std::min(kel, first + kStretch);
    const float* volumes =
        work.pass != nullptr && !work.pass->Raised(first + 1) ? work.pass->elementVolume.data() : nullptr;
    if (ahead && work.foundRaised[static_cast<size_t>(first / kStretch)] == 0) {
      const int32_t* found = work.found.data();
      for (int32_t i = first; i < last; ++i) {
        const size_t s = static_cast<size_t>(i);
        const int32_t j = found[s];
        if (j != kOutside) {
          ++kzz;
          if (j != kNoMatch) {
            target.zone[s] = prototype.zone[static_cast<size_t>(j)];
            ++replaced;
            continue;
          }
        }
        ++notDefined;
        unmatched.Add(volumes != nullptr ? volumes[s] : CachedElementVolume(target, work, i + 1));
      }
      continue;
    }
    // The masks answer for the stretches in which no test met a not-a-number;
    // elsewhere the box test itself runs, and may trap.
    const bool masked = useMasks && !masks->Raised(first);
    const uint32_t* bits = masked ? masks->bits.data() : nullptr;
    for (int32_t i = first; i < last; ++i) {
      const size_t s = static_cast<size_t>(i);
      const bool inside = masked ? (bits[s] & bit) != 0 : InsideBox(box, xc[s], yc[s], zc[s]);
      if (inside) {
        ++kzz;
        const int32_t j = indexed ? FirstMatchIndexed(index, box, prototype, xc[s], yc[s], zc[s])
                                  : FirstMatchExhaustive(box, prototype, xc[s], yc[s], zc[s]);
        if (j >= 0) {
          target.zone[s] = prototype.zone[static_cast<size_t>(j)];
          ++replaced;
          continue;
        }
      }
      ++notDefined;
      unmatched.Add(volumes != nullptr ? volumes[s] : CachedElementVolume(target, work, i + 1));
    }
  }
  counts.replaceCount += replaced;
  counts.notDefinedCount += notDefined;
  counts.Vunds = unmatched.single;
  counts.VundsWide = unmatched.wideSum;
  if (counts.wideVunds) counts.Vunds = static_cast<float>(counts.VundsWide);
  return kzz;
}

void ZoneTransfer(const BoxTable& boxes, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                  TransferSearch search, const ElementPass* targetPass) {
  TransferWork work;
  work.pass = targetPass;
  // With a pass over the target, box membership is found in passes too: once
  // for all boxes.
  BoxMasks targetMasks;
  BoxMasks prototypeMasks;
  if (search == TransferSearch::Indexed && targetPass != nullptr) {
    const int32_t boxCount = std::clamp(boxes.KZON, 0, kMaxBoxes);
    FindBoxMasks(boxes, boxCount, target, targetMasks);
    FindBoxMasks(boxes, boxCount, prototype, prototypeMasks, true);
    work.targetMasks = &targetMasks;
    work.prototypeMasks = &prototypeMasks;
  }
  StartTransfer(target, counts, work);
  // The configuration reader refuses KZON above the 20 boxes of the table.
  const int32_t boxCount = std::min(boxes.KZON, kMaxBoxes);
  for (int32_t k = 1; k <= boxCount; ++k) {
    work.boxNumber = k;
    const int32_t kzz = TransferBox(BoxOf(boxes, k), prototype, target, counts, work, search);
    WriteFreeForm({TextItem(" kzz1="), IntegerItem(kzz)});
  }
}
