#include "transfer/zone_transfer.h"

#include <algorithm>

#include "geometry/element_volume.h"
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
int32_t FirstMatchExhaustive(const ZoneBox& box, const Mesh& prototype, float xi, float yi,
                             float zi) {
  for (int32_t j = 0; j < prototype.kel; ++j) {
    const float xj = prototype.xc[static_cast<size_t>(j)];
    const float yj = prototype.yc[static_cast<size_t>(j)];
    const float zj = prototype.zc[static_cast<size_t>(j)];
    if (InsideBox(box, xj, yj, zj) && WithinTolerance(box, xi, yi, zi, xj, yj, zj)) return j;
  }
  return -1;
}

}  // namespace

int32_t TransferBox(const ZoneBox& box, const Mesh& prototype, Mesh& target,
                    TransferCounts& counts, TransferWork& work, TransferSearch search) {
  BoxIndex& index = work.index;
  const bool indexed = search == TransferSearch::Indexed && BuildBoxIndex(box, prototype, index);
  int32_t kzz = 0;
  for (int32_t i = 0; i < target.kel; ++i) {
    const float xi = target.xc[static_cast<size_t>(i)];
    const float yi = target.yc[static_cast<size_t>(i)];
    const float zi = target.zc[static_cast<size_t>(i)];
    if (InsideBox(box, xi, yi, zi)) {
      ++kzz;
      const int32_t j = indexed ? FirstMatchIndexed(index, box, prototype, xi, yi, zi)
                                : FirstMatchExhaustive(box, prototype, xi, yi, zi);
      if (j >= 0) {
        target.zone[static_cast<size_t>(i)] = prototype.zone[static_cast<size_t>(j)];
        ++counts.replaceCount;
        continue;
      }
    }
    ++counts.notDefinedCount;
    const float volume = CachedElementVolume(target, work, i + 1);
    if (counts.wideVunds) {
      counts.VundsWide = counts.VundsWide + static_cast<double>(volume);
    } else {
      counts.Vunds = counts.Vunds + volume;
    }
  }
  if (counts.wideVunds) counts.Vunds = static_cast<float>(counts.VundsWide);
  return kzz;
}

void ZoneTransfer(const BoxTable& boxes, const Mesh& prototype, Mesh& target,
                  TransferCounts& counts, TransferSearch search, const ElementPass* targetPass) {
  TransferWork work;
  work.pass = targetPass;
  StartTransfer(target, counts, work);
  // The configuration reader refuses KZON above the 20 boxes of the table.
  const int32_t boxCount = std::min(boxes.KZON, kMaxBoxes);
  for (int32_t k = 1; k <= boxCount; ++k) {
    const int32_t kzz = TransferBox(BoxOf(boxes, k), prototype, target, counts, work, search);
    WriteFreeForm({TextItem(" kzz1="), IntegerItem(kzz)});
  }
}
