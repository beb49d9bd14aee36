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

// The target members of box k found in the masks' stretches, and whether a
// stretch is marked (where the masks do not answer); with foundStart, each
// stretch's first member is noted there and the total last.
struct MemberTally {
  int32_t total = 0;
  bool anyMarked = false;
};

MemberTally TallyTargetMembers(const BoxMasks& masks, int32_t k, int32_t stretches, int32_t* foundStart) {
  const uint64_t* words = TargetWords(masks, k);
  MemberTally tally;
  for (int32_t s = 0; s < stretches; ++s) {
    if (masks.RaisedAtIndex(s * kStretch)) {
      tally.anyMarked = true;
    } else {
      tally.total += MemberCount(words, s * kWordsPerStretch, (s + 1) * kWordsPerStretch);
    }
    if (foundStart != nullptr) foundStart[s + 1] = tally.total;
  }
  return tally;
}

bool MasksCover(const TransferWork& work, TransferSearch mode, int32_t k) {
  const BoxMasks* masks = work.targetMasks;
  return mode == TransferSearch::Indexed && masks != nullptr && k >= 1 && k <= masks->boxCount;
}

// A box that holds no target element, where the masks answer for every
// stretch: it is never searched, its index is left empty instead of being
// built, and its element loop only adds volumes.
bool BoxIsEmpty(const Mesh& target, const TransferWork& work, TransferSearch mode, int32_t k) {
  if (!MasksCover(work, mode, k)) return false;
  const MemberTally tally =
      TallyTargetMembers(*work.targetMasks, k, StretchCount(std::max<int32_t>(target.kel, 0)), nullptr);
  return tally.total == 0 && !tally.anyMarked;
}

// Builds the box's index and readies the storage of its search ahead.
void PrepareBoxSearch(const ZoneBox& box, const Mesh& prototype, const Mesh& target, const TransferWork& work,
                      TransferSearch mode, int32_t k, BoxSearch& search) {
  search.boxNumber = k;
  const bool masked = MasksCover(work, mode, k);
  const int32_t stretches = StretchCount(std::max<int32_t>(target.kel, 0));
  MemberTally tally;
  if (masked) {
    search.foundStart.assign(static_cast<size_t>(stretches) + 1, 0);
    tally = TallyTargetMembers(*work.targetMasks, k, stretches, search.foundStart.data());
  }
  if (masked && tally.total == 0 && !tally.anyMarked) {
    search.index.empty = true;
    search.index.firstTrap = -1;
    search.indexed = true;
  } else {
    search.indexed = mode == TransferSearch::Indexed &&
                     BuildBoxIndex(box, prototype, search.index, work.prototypeMasks, k);
  }
  search.ahead = search.indexed && masked;
  if (search.ahead) {
    ResizeOnHugePages(search.found, static_cast<size_t>(tally.total));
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

// Runs the searches ahead of a prepared box over all target stretches.
void SearchAhead(const ZoneBox& box, const Mesh& prototype, const Mesh& target, const TransferWork& work,
                 BoxSearch& search) {
  const int32_t stretches = search.ahead ? StretchCount(std::max<int32_t>(target.kel, 0)) : 0;
  ShareJobsMarkingRaised(
      stretches,
      [&](int32_t stretch) {
        return SearchStretchAhead(box, prototype, target, *work.targetMasks, search, stretch);
      },
      search.foundRaised.data());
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
                        TransferSearch search, const ElementPass* targetPass, const BoxFinished& boxFinished,
                        const std::function<void()>& whenZonesFinal) {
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
  // The target's zone codes are started while the other threads find its
  // masks: a fill of fresh pages that raises nothing.
  const auto start = [&] { StartTransfer(target, counts, work); };
  if (masks) {
    FindBoxMasks(table.data(), boxCount, target, targetMasks, true, start);
    FindBoxMasks(table.data(), boxCount, prototype, prototypeMasks, true);
    work.targetMasks = &targetMasks;
    work.prototypeMasks = &prototypeMasks;
  } else {
    start();
  }
  if (!masks) {
    for (int32_t k = 1; k <= boxCount; ++k) {
      work.boxNumber = k;
      finished(k, TransferBox(table[static_cast<size_t>(k - 1)], prototype, target, counts, work, search));
    }
    return result;
  }
  // With more than one thread, the element loop of box k runs on a thread of
  // its own while the index of the next box that holds target elements is
  // built and searched; the empty boxes between them, whose loops only add
  // volumes, are readied at once (there is nothing to search) and their
  // loops run on that thread after box k's. The index and the search of a
  // box raise nothing and write only their own storage, so doing them early
  // changes nothing the run shows; loops that could trap run alone, after
  // them, with the traps on. Boxes that hold target elements take the two
  // storages in turn; each empty one has its own.
  std::vector<BoxSearch> emptySearches(static_cast<size_t>(boxCount) + 1);
  std::vector<BoxSearch*> searchOf(static_cast<size_t>(boxCount) + 1, nullptr);
  std::vector<char> empty(static_cast<size_t>(boxCount) + 1, 0);
  int32_t searched = 0;
  for (int32_t k = 1; k <= boxCount; ++k) {
    const size_t b = static_cast<size_t>(k);
    empty[b] = BoxIsEmpty(target, work, search, k) ? 1 : 0;
    searchOf[b] = empty[b] != 0 ? &emptySearches[b] : &work.searches[searched++ % 2];
  }
  const auto boxAt = [&](int32_t k) { return table[static_cast<size_t>(k - 1)]; };
  const auto ready = [&](int32_t k) {
    BoxSearch& into = *searchOf[static_cast<size_t>(k)];
    PrepareBoxSearch(boxAt(k), prototype, target, work, search, k, into);
    if (empty[static_cast<size_t>(k)] == 0) SearchAhead(boxAt(k), prototype, target, work, into);
  };
  if (boxCount >= 1) ready(1);
  int32_t kzz[kMaxBoxes + 1] = {};
  for (int32_t k = 1; k <= boxCount;) {
    // Boxes k .. last are looped over now; box last + 1 is readied beside them.
    int32_t last = k;
    while (last < boxCount && empty[static_cast<size_t>(last) + 1] != 0) ready(++last);
    const int32_t next = last + 1;
    const auto readyNext = [&] {
      if (next <= boxCount) ready(next);
    };
    const auto loop = [&](int32_t j) {
      kzz[j] = ApplyBox(boxAt(j), prototype, target, counts, work, *searchOf[static_cast<size_t>(j)]);
    };
    // Alone, traps on, in the order of the run: a box's loop comes after the
    // index of the box after it.
    const auto loopInOrder = [&](bool readyBeforeLast) {
      for (int32_t j = k; j <= last; ++j) {
        if (j == last && readyBeforeLast) readyNext();
        loop(j);
        finished(j, kzz[j]);
      }
    };
    bool plain = WorkThreads() > 1;
    for (int32_t j = k; j <= last && plain; ++j)
      plain = ApplyIsPlain(work, *searchOf[static_cast<size_t>(j)]);
    if (next > boxCount) {
      // The last boxes: the empty ones at the end leave the zone codes as
      // they are, so the work on the final codes can run beside their loops.
      const int32_t firstEmpty = empty[static_cast<size_t>(k)] != 0 ? k : k + 1;
      if (!plain || !whenZonesFinal || firstEmpty > last) {
        loopInOrder(true);
        break;
      }
      if (firstEmpty > k) {
        loop(k);
        finished(k, kzz[k]);
      }
      const TransferCounts before = counts;
      bool loopRaised = false;
      bool workRaised = false;
      const bool ran = RunBeside(
          [&] {
            for (int32_t j = firstEmpty; j <= last; ++j) loop(j);
          },
          whenZonesFinal, loopRaised, workRaised);
      k = firstEmpty;
      if (ran && !loopRaised) {
        for (int32_t j = k; j <= last; ++j) finished(j, kzz[j]);
        result.finalWorkDone = !workRaised;
      } else {
        counts = before;
        loopInOrder(false);
      }
      break;
    }
    const TransferCounts before = counts;
    bool applied = false;
    if (plain) {
      bool loopRaised = false;
      bool readyRaised = false;
      applied = RunBeside(
          [&] {
            for (int32_t j = k; j <= last; ++j) loop(j);
          },
          readyNext, loopRaised, readyRaised);
      if (applied && (loopRaised || readyRaised)) {
        counts = before;
        loopInOrder(readyRaised);
      } else if (applied) {
        for (int32_t j = k; j <= last; ++j) finished(j, kzz[j]);
      }
    }
    if (!applied) loopInOrder(true);
    k = next;
  }
  return result;
}
