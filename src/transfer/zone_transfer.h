// The box-restricted zone transfer from a prototype mesh to a target mesh.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "mesh/mesh.h"
#include "mesh/zone_box.h"
#include "transfer/transfer_counts.h"

struct ElementPass;

// The zone code every target element starts with.
constexpr int16_t kStartZone = 11;

// What a transfer gives besides the target's zone codes.
struct TransferResult {
  TransferCounts counts;
  std::vector<int32_t> kzz;    // box k's count of target centroids inside it, at k - 1
  bool finalWorkDone = false;  // see Transfer's `whenZonesFinal`
};

// Called with box k (from 1) and its kzz as soon as the box is finished, before
// the next box can raise anything.
using BoxFinished = std::function<void(int32_t k, int32_t kzz)>;

// Works through the boxes in order, box k (from 1) at boxes[k - 1], at most 20
// of them (BoxesInUse gives those of a box table): sets every target zone code
// and gives the counts and each box's kzz. Both searches give the same codes,
// counts and traps; Indexed is the fast one. With `targetPass` (a pass over the
// target, element_pass.h) the volumes and box membership come from passes.
//
// `whenZonesFinal` is work that reads the target's zone codes once they are
// final and writes only storage of its own. Where the last boxes hold no
// target element, so that their element loops only add volumes, it may run
// beside those loops, with the traps masked: finalWorkDone tells that it ran
// there and raised nothing. Otherwise the caller does the work itself after
// the transfer, as it would without it.
TransferResult Transfer(std::span<const ZoneBox> boxes, const Mesh& prototype, Mesh& target,
                        TransferSearch search = TransferSearch::Indexed,
                        const ElementPass* targetPass = nullptr, const BoxFinished& boxFinished = nullptr,
                        const std::function<void()>& whenZonesFinal = nullptr);
