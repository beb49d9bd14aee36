#include "transfer/box_masks.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>

#include "base/huge_pages.h"
#include "base/kernel_targets.h"
#include "base/work_threads.h"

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

namespace {

// Compiled for the instruction sets too, so that the count is one popcnt
// instruction a word where the processor has it; the versions are picked
// inside this file, behind MemberCount.
FILL_KERNEL_TARGETS
int32_t CountBits(const uint64_t* words, int32_t first, int32_t last) {
  int32_t count = 0;
  for (int32_t w = first; w < last; ++w) count += std::popcount(words[w]);
  return count;
}

}  // namespace

int32_t MemberCount(const uint64_t* words, int32_t first, int32_t last) {
  return CountBits(words, first, last);
}

namespace {

// The member words of one stretch, from its masks.
void SetMemberWords(BoxMasks& masks, int32_t first, int32_t last) {
  uint64_t* words = masks.memberWords.data() + first / 64;
  for (int32_t k = 0; k < masks.boxCount; ++k) {
    std::fill_n(words + static_cast<std::size_t>(k) * masks.wordsPerBox, kWordsPerStretch, uint64_t{0});
  }
  for (int32_t e = first; e < last; ++e) {
    const int32_t i = e - first;
    for (uint32_t b = masks.bits[static_cast<std::size_t>(e)]; b != 0; b &= b - 1) {
      words[static_cast<std::size_t>(std::countr_zero(b)) * masks.wordsPerBox +
            static_cast<std::size_t>(i / 64)] |= uint64_t{1} << (i % 64);
    }
  }
}

}  // namespace

void FindBoxMasks(const ZoneBox* boxes, int32_t boxCount, const Mesh& mesh, BoxMasks& masks, bool memberWords,
                  const std::function<void()>& beside) {
  const int32_t kel = std::max<int32_t>(mesh.kel, 0);
  masks.boxCount = std::clamp<int32_t>(boxCount, 0, kMaxBoxes);
  ResizeOnHugePages(masks.bits, static_cast<std::size_t>(kel));
  const int32_t stretches = StretchCount(kel);
  masks.raised.assign(static_cast<std::size_t>(stretches), 0);
  masks.wordsPerBox = memberWords ? static_cast<std::size_t>(stretches) * kWordsPerStretch : 0;
  ResizeOnHugePages(masks.memberWords, masks.wordsPerBox * static_cast<std::size_t>(masks.boxCount));
  ShareJobsMarkingRaised(
      stretches,
      [&](int32_t s) {
        const int32_t first = s * kStretch;
        const int32_t last = std::min(kel, first + kStretch);
        const bool nan = BoxMaskKernel(boxes, masks.boxCount, mesh.xc.data(), mesh.yc.data(), mesh.zc.data(),
                                       first, last, masks.bits.data());
        if (memberWords) SetMemberWords(masks, first, last);
        return nan;
      },
      masks.raised.data(), beside);
}
