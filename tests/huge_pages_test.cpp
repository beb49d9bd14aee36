#include "base/huge_pages.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Within a reuse, a freed block serves the smallest later request it can hold,
// and goes back at its own size even when it served a smaller one.
TEST(HugePageReuse, FreedBlocksServeTheRequestsTheyFit) {
  const HugePageReuse reuse;
  void* const big = AllocateHugeBlock(8 * kMiB);
  void* const small = AllocateHugeBlock(4 * kMiB);
  FreeHugeBlock(big, 8 * kMiB);
  FreeHugeBlock(small, 4 * kMiB);

  void* const fitsSmall = AllocateHugeBlock(3 * kMiB);
  EXPECT_EQ(fitsSmall, small) << "the smallest block that fits comes first";
  void* const onlyBig = AllocateHugeBlock(4 * kMiB);
  EXPECT_EQ(onlyBig, big);
  FreeHugeBlock(onlyBig, 4 * kMiB);
  void* const bigAgain = AllocateHugeBlock(7 * kMiB);
  EXPECT_EQ(bigAgain, big) << "a block lent for less is kept again at its own size";
  void* const fresh = AllocateHugeBlock(16 * kMiB);
  EXPECT_NE(fresh, big);
  EXPECT_NE(fresh, small);

  static_cast<char*>(fresh)[16 * kMiB - 1] = 1;
  static_cast<char*>(bigAgain)[8 * kMiB - 1] = 1;
  FreeHugeBlock(fresh, 16 * kMiB);
  FreeHugeBlock(bigAgain, 7 * kMiB);
  FreeHugeBlock(fitsSmall, 3 * kMiB);
}

}  // namespace
