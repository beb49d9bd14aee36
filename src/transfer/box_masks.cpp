#include "transfer/box_masks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "recio/huge_pages.h"
#include "recio/kernel_targets.h"
#include "recio/work_threads.h"

namespace {

// A float's bits as an integer that orders like the float, for every value but
// a not-a-number: negative values count down from zero, and -0 is 0 like +0.
inline int32_t OrderKey(float value) {
  int32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits < 0 ? -(bits & 0x7fffffff) : bits;
}

inline bool IsNotANumber(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return (bits & 0x7fffffffu) > 0x7f800000u;
}

struct BoxKeys {
  int32_t lower[3], upper[3];
};

// The six comparisons of InsideBox in integers, without its early exits, so
// that the loop runs in vector registers. Gives true when a centroid
// coordinate is not a number: the box tests would meet it, so the stretch is
// left to them.
FILL_KERNEL_TARGETS
bool OneBox(const BoxKeys& b, uint32_t bit, const float* xc, const float* yc, const float* zc, int32_t count,
            uint32_t* bits) {
  int32_t nan = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t x = OrderKey(xc[i]), y = OrderKey(yc[i]), z = OrderKey(zc[i]);
    const int32_t inside = static_cast<int32_t>(b.lower[0] < x) & static_cast<int32_t>(x < b.upper[0]) &
                           static_cast<int32_t>(b.lower[1] < y) & static_cast<int32_t>(y < b.upper[1]) &
                           static_cast<int32_t>(b.lower[2] < z) & static_cast<int32_t>(z < b.upper[2]);
    bits[i] |= inside != 0 ? bit : 0u;
    nan |= static_cast<int32_t>(IsNotANumber(xc[i])) | static_cast<int32_t>(IsNotANumber(yc[i])) |
           static_cast<int32_t>(IsNotANumber(zc[i]));
  }
  return nan != 0;
}

}  // namespace

bool BoxMaskKernel(const ZoneBox* boxes, int32_t boxCount, const float* xc, const float* yc, const float* zc,
                   int32_t first, int32_t last, uint32_t* bits) {
  std::fill(bits + first, bits + last, 0u);
  bool nan = false;
  for (int32_t k = 0; k < boxCount; ++k) {
    const ZoneBox& box = boxes[k];
    const float limits[6] = {box.xmin, box.ymin, box.zmin, box.xmax, box.ymax, box.zmax};
    for (float limit : limits) nan = nan || IsNotANumber(limit);
    const BoxKeys keys = {{OrderKey(box.xmin), OrderKey(box.ymin), OrderKey(box.zmin)},
                          {OrderKey(box.xmax), OrderKey(box.ymax), OrderKey(box.zmax)}};
    nan =
        OneBox(keys, uint32_t{1} << k, xc + first, yc + first, zc + first, last - first, bits + first) || nan;
  }
  return nan;
}

void FindBoxMasks(const BoxTable& table, int32_t boxCount, const Mesh& mesh, BoxMasks& masks) {
  const int32_t kel = std::max<int32_t>(mesh.kel, 0);
  masks.boxCount = std::clamp<int32_t>(boxCount, 0, kMaxBoxes);
  ZoneBox boxes[kMaxBoxes];
  for (int32_t k = 0; k < masks.boxCount; ++k) boxes[k] = BoxOf(table, k + 1);
  ResizeForBulk(masks.bits, static_cast<std::size_t>(kel));
  const int32_t stretches = StretchCount(kel);
  masks.raised.assign(static_cast<std::size_t>(stretches), 0);
  RunStretches(
      stretches,
      [&](int32_t s) {
        const int32_t first = s * kStretch;
        return BoxMaskKernel(boxes, masks.boxCount, mesh.xc.data(), mesh.yc.data(), mesh.zc.data(), first,
                             std::min(kel, first + kStretch), masks.bits.data());
      },
      masks.raised.data());
}

void ListBoxMembers(BoxMasks& masks) {
  const int32_t count = static_cast<int32_t>(masks.bits.size());
  size_t sizes[kMaxBoxes] = {};
  for (int32_t e = 0; e < count; ++e) {
    for (uint32_t b = masks.bits[static_cast<size_t>(e)]; b != 0; b &= b - 1) ++sizes[std::countr_zero(b)];
  }
  for (int k = 0; k < kMaxBoxes; ++k) {
    masks.members[k].clear();
    masks.members[k].reserve(sizes[k]);
  }
  for (int32_t first = 0; first < count; first += kStretch) {
    if (masks.Raised(first)) continue;
    const int32_t last = std::min(count, first + kStretch);
    for (int32_t e = first; e < last; ++e) {
      for (uint32_t b = masks.bits[static_cast<size_t>(e)]; b != 0; b &= b - 1) {
        masks.members[std::countr_zero(b)].push_back(e);
      }
    }
  }
}
