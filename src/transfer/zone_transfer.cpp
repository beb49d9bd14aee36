#include "transfer/zone_transfer.h"

#include <algorithm>
#include <bit>
#include <functional>

#include "base/huge_pages.h"
#include "base/work_threads.h"
#include "geometry/element_volume.h"
#include "transfer/box_rule.h"
#include "transfer/zone_transfer_detail.h"

namespace {

// The volume of target element e (from 1): from the pass where it holds one,
// otherwise computed once, when first needed.
float CachedElementVolume(const Mesh& mesh, TransferWork& work, int32_t e) {
  const size_t i = static_cast<size_t>(e - 1);
  if (work.pass != nullptr && !work.pass->RaisedAtIndex(e - 1)) return work.pass->elementVolume[i];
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

}  // namespace

void StartTransfer(Mesh& target, TransferCounts& counts, TransferWork& work) {
  const size_t count = static_cast<size_t>(std::max(target.kel, 0));
  counts.replaceCount = 0;
  target.zone.assign(count, kStartZone);
  counts.notDefinedCount = 0;
  counts.Vunds = 0.0f;
  counts.VundsInDouble = BeyondCapacity(target);
  counts.VundsDouble = 0.0;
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

// An element that a box leaves not defined adds its volume to Vunds: a single
// running sum within the old capacity, a double one beyond it. The box keeps
// the sum here, in the same order, so that it stays in a register instead of
// going through memory with every element.
struct VundsSum {
  bool inDouble;
  float single;
  double doubleSum;

  void Add(float volume) {
    if (inDouble) {
      doubleSum = doubleSum + static_cast<double>(volume);
    } else {
      single = single + volume;
    }
  }
};

constexpr int32_t kNoMatch = -1;
constexpr int32_t kOutside = -2;

// The target's member words of box k (box_masks.h).
const uint64_t* TargetWords(const BoxMasks& masks, int32_t k) {
  return masks.memberWords.data() + static_cast<size_t>(k - 1) * masks.wordsPerBox;
}

// Builds the box's index and readies the storage of its search ahead. A box
// that holds no target element, where the masks answer for every stretch, is
// never searched: its index is left empty instead of being built.
void PrepareBoxSearch(const ZoneBox& box, const Mesh& prototype, const Mesh& target, const TransferWork& work,
                      TransferSearch mode, int32_t k, BoxSearch& search) {
  search.boxNumber = k;
  const BoxMasks* masks = work.targetMasks;
  const bool masked = mode == TransferSearch::Indexed && masks != nullptr && k >= 1 && k <= masks->boxCount;
  int32_t total = 0;
  bool anyMarked = false;
  const int32_t stretches = StretchCount(std::max<int32_t>(target.kel, 0));
  if (masked) {
    const uint64_t* words = TargetWords(*masks, k);
    search.foundStart.assign(static_cast<size_t>(stretches) + 1, 0);
    for (int32_t s = 0; s < stretches; ++s) {
      if (masks->RaisedAtIndex(s * kStretch)) {
        anyMarked = true;
      } else {
        total += MemberCount(words, s * kWordsPerStretch, (s + 1) * kWordsPerStretch);
      }
      search.foundStart[static_cast<size_t>(s) + 1] = total;
    }
  }
  if (masked && total == 0 && !anyMarked) {
    search.index.empty = true;
    search.index.firstTrap = -1;
    search.indexed = true;
  } else {
    search.indexed = mode == TransferSearch::Indexed &&
                     BuildBoxIndex(box, prototype, search.index, work.prototypeMasks, k);
  }
  search.ahead = search.indexed && masked;
  if (search.ahead) {
    ResizeOnHugePages(search.found, static_cast<size_t>(total));
    search.foundRaised.assign(static_cast<size_t>(stretches), 0);
  }
}

// The search ahead of one stretch of target elements; true when the masks
// leave the stretch to the element loop.
bool SearchStretchAhead(const ZoneBox& box, const Mesh& prototype, const Mesh& target, const BoxMasks& masks,
                        BoxSearch& search, int32_t stretch) {
  if (masks.RaisedAtIndex(stretch * kStretch)) return true;
  FirstMatchesAhead(search.index, box, prototype, target.xc.data(), target.yc.data(), target.zc.data(),
                    TargetWords(masks, search.boxNumber), stretch * kWordsPerStretch,
                    (stretch + 1) * kWordsPerStretch,
                    search.found.data() + search.foundStart[static_cast<size_t>(stretch)]);
  return false;
}

// Runs the searches ahead of a prepared box over all target stretches, and
// `first` on the calling thread beside them (see ShareJobsMarkingRaised); gives whether
// `first` raised a trapped exception.
bool SearchAhead(const ZoneBox& box, const Mesh& prototype, const Mesh& target, const TransferWork& work,
                 BoxSearch& search, const std::function<void()>& first = nullptr) {
  const int32_t stretches = search.ahead ? StretchCount(std::max<int32_t>(target.kel, 0)) : 0;
  return ShareJobsMarkingRaised(
      stretches,
      [&](int32_t stretch) {
        return SearchStretchAhead(box, prototype, target, *work.targetMasks, search, stretch);
      },
      search.foundRaised.data(), first);
}

// The element loop of a searched box: zone codes, counts and Vunds, in element
// order; gives kzz.
int32_t ApplyBox(const ZoneBox& box, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                 TransferWork& work, const BoxSearch& search) {
  const BoxMasks* masks = work.targetMasks;
  const int32_t k = search.boxNumber;
  const bool useMasks = masks != nullptr && k >= 1 && k <= masks->boxCount;
  const uint32_t bit = useMasks ? uint32_t{1} << (k - 1) : 0;
  int32_t kzz = 0;
  int64_t replaced = 0;
  int64_t notDefined = 0;
  const float* xc = target.xc.data();
  const float* yc = target.yc.data();
  const float* zc = target.zc.data();
  const int32_t kel = std::max<int32_t>(target.kel, 0);
  VundsSum vunds{counts.VundsInDouble, counts.Vunds, counts.VundsDouble};

  const auto volumeAt = [&](const float* volumes, int32_t i) {
    return volumes != nullptr ? volumes[static_cast<size_t>(i)] : CachedElementVolume(target, work, i + 1);
  };
  // A stretch searched ahead reads the box's member words and the matches of
  // its members in turn; a run of 64 elements outside the box only adds their
  // volumes.
  const auto applyAhead = [&](int32_t first, int32_t last, const float* volumes) {
    const uint64_t* words = TargetWords(*masks, k) + first / 64;
    const int32_t* found = search.found.data() + search.foundStart[static_cast<size_t>(first / kStretch)];
    for (int32_t base = first; base < last; base += 64) {
      uint64_t word = *words++;
      const int32_t end = std::min(last, base + 64);
      if (word == 0) {
        notDefined += end - base;
        for (int32_t i = base; i < end; ++i) vunds.Add(volumeAt(volumes, i));
        continue;
      }
      for (int32_t i = base; i < end; ++i, word >>= 1) {
        if ((word & 1) != 0) {
          const int32_t j = *found++;
          ++kzz;
          if (j != kNoMatch) {
            target.zone[static_cast<size_t>(i)] = prototype.zone[static_cast<size_t>(j)];
            ++replaced;
            continue;
          }
        }
        ++notDefined;
        vunds.Add(volumeAt(volumes, i));
      }
    }
  };
  // Elsewhere the masks answer for the stretches in which no test met a
  // not-a-number, and otherwise the box test itself runs, and may trap, before
  // the search.
  const auto applyStretch = [&](int32_t first, int32_t last, const float* volumes) {
    const bool masked = useMasks && !masks->RaisedAtIndex(first);
    const uint32_t* bits = masked ? masks->bits.data() : nullptr;
    for (int32_t i = first; i < last; ++i) {
      const size_t s = static_cast<size_t>(i);
      int32_t j = kOutside;
      if (masked ? (bits[s] & bit) != 0 : InsideBox(box, xc[s], yc[s], zc[s])) {
        j = search.indexed ? FirstMatchIndexed(search.index, box, prototype, xc[s], yc[s], zc[s])
                           : FirstMatchExhaustive(box, prototype, xc[s], yc[s], zc[s]);
      }
      if (j != kOutside) {
        ++kzz;
        if (j != kNoMatch) {
          target.zone[s] = prototype.zone[static_cast<size_t>(j)];
          ++replaced;
          continue;
        }
      }
      ++notDefined;
      vunds.Add(volumeAt(volumes, i));
    }
  };
  for (int32_t first = 0; first < kel; first += kStretch) {
    const int32_t last = std::min(kel, first + kStretch);
    const float* volumes =
        work.pass != nullptr && !work.pass->RaisedAtIndex(first) ? work.pass->elementVolume.data() : nullptr;
    if (search.ahead && search.foundRaised[static_cast<size_t>(first / kStretch)] == 0) {
      applyAhead(first, last, volumes);
    } else {
      applyStretch(first, last, volumes);
    }
  }
  counts.replaceCount += replaced;
  counts.notDefinedCount += notDefined;
  counts.Vunds = vunds.single;
  counts.VundsDouble = vunds.doubleSum;
  if (counts.VundsInDouble) counts.Vunds = static_cast<float>(counts.VundsDouble);
  return kzz;
}

// True when the element loop of the box only reads the matches found ahead and
// the pass's volumes, and adds: it then runs beside the next box's search with
// the traps masked, and again with the traps on if it raised anything.
bool ApplyIsPlain(const TransferWork& work, const BoxSearch& search) {
  if (work.pass == nullptr || work.passRaised || !search.ahead) return false;
  for (const unsigned char raised : search.foundRaised) {
    if (raised != 0) return false;
  }
  return true;
}

}  // namespace

int32_t TransferBox(const ZoneBox& box, const Mesh& prototype, Mesh& target, TransferCounts& counts,
                    TransferWork& work, TransferSearch search) {
  BoxSearch& current = work.searches[0];
  PrepareBoxSearch(box, prototype, target, work, search, work.boxNumber, current);
  SearchAhead(box, prototype, target, work, current);
  return ApplyBox(box, prototype, target, counts, work, current);
}

TransferResult Transfer(std::span<const ZoneBox> boxes, const Mesh& prototype, Mesh& target,
                        TransferSearch search, const ElementPass* targetPass,
                        const BoxFinished& boxFinished) {
  // A table has 20 boxes at most, and the masks hold a bit for each.
  const int32_t boxCount = static_cast<int32_t>(std::min<size_t>(boxes.size(), kMaxBoxes));
  const std::span<const ZoneBox> table = boxes.first(static_cast<size_t>(boxCount));
  TransferResult result;
  TransferCounts& counts = result.counts;
  result.kzz.reserve(table.size());
  const auto finished = [&](int32_t k, int32_t kzz) {
    result.kzz.push_back(kzz);
    if (boxFinished) boxFinished(k, kzz);
  };

  TransferWork work;
  work.pass = targetPass;
  if (targetPass != nullptr) {
    for (const unsigned char raised : targetPass->raised) work.passRaised = work.passRaised || raised != 0;
  }
  // With a pass over the target, box membership is found in passes too: once
  // for all boxes.
  BoxMasks targetMasks;
  BoxMasks prototypeMasks;
  const bool masks = search == TransferSearch::Indexed && targetPass != nullptr;
  if (masks) {
    FindBoxMasks(table.data(), boxCount, target, targetMasks, true);
    FindBoxMasks(table.data(), boxCount, prototype, prototypeMasks, true);
    work.targetMasks = &targetMasks;
    work.prototypeMasks = &prototypeMasks;
  }
  StartTransfer(target, counts, work);
  if (!masks) {
    for (int32_t k = 1; k <= boxCount; ++k) {
      work.boxNumber = k;
      finished(k, TransferBox(table[static_cast<size_t>(k - 1)], prototype, target, counts, work, search));
    }
    return result;
  }
  // With more than one thread, box k's element loop runs on a thread of its
  // own while the index of box k + 1 is built and searched; otherwise (one
  // thread, or none to be had) while the other threads search box k + 1.
  // The index and the search of the next box raise nothing and write only
  // their own storage, so doing them early changes nothing the run shows; a
  // loop that could trap runs alone, after them, with the traps on.
  if (boxCount >= 1) {
    PrepareBoxSearch(table[0], prototype, target, work, search, 1, work.searches[0]);
    SearchAhead(table[0], prototype, target, work, work.searches[0]);
  }
  for (int32_t k = 1; k <= boxCount; ++k) {
    const ZoneBox box = table[static_cast<size_t>(k - 1)];
    const BoxSearch& current = work.searches[(k - 1) % 2];
    BoxSearch& next = work.searches[k % 2];
    const ZoneBox nextBox = k < boxCount ? table[static_cast<size_t>(k)] : ZoneBox{};
    const auto prepareNext = [&] {
      if (k < boxCount) {
        PrepareBoxSearch(nextBox, prototype, target, work, search, k + 1, next);
      } else {
        next.ahead = false;
      }
    };
    const auto readyNext = [&] {
      prepareNext();
      SearchAhead(nextBox, prototype, target, work, next);
    };
    int32_t kzz = 0;
    const auto apply = [&] { kzz = ApplyBox(box, prototype, target, counts, work, current); };
    const bool plain = ApplyIsPlain(work, current);
    const TransferCounts before = counts;
    bool applied = false;
    if (plain && k < boxCount && WorkThreads() > 1) {
      // The part that raised anything runs again alone, with the traps on, in
      // the order of the run: the next box's index first, then the loop.
      bool applyRaised = false;
      bool prepareRaised = false;
      applied = RunBeside(apply, readyNext, applyRaised, prepareRaised);
      if (applied && prepareRaised) readyNext();
      if (applied && applyRaised) {
        counts = before;
        apply();
      }
    }
    if (!applied) {
      if (plain) {
        prepareNext();
        if (SearchAhead(nextBox, prototype, target, work, next, apply)) {
          counts = before;
          apply();
        }
      } else {
        readyNext();
        apply();
      }
    }
    finished(k, kzz);
  }
  return result;
}
