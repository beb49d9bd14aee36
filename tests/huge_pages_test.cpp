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

// A freed block serves several smaller requests, one after the other in it;
// its pieces join again as they come back; and a piece still lent when the
// reuse ends keeps its block from the system until it comes back too (the
// sanitizers' leak and double-free checks watch the last part).
TEST(HugePageReuse, FreedBlocksAreSplitAndJoinedAgain) {
  char* whole = nullptr;
  void* late = nullptr;
  {
    const HugePageReuse reuse;
    whole = static_cast<char*>(AllocateHugeBlock(8 * kMiB));
    FreeHugeBlock(whole, 8 * kMiB);
    void* const first = AllocateHugeBlock(3 * kMiB);
    void* const second = AllocateHugeBlock(2 * kMiB);
    void* const third = AllocateHugeBlock(2 * kMiB);
    EXPECT_EQ(first, whole) << "a request takes the start of the block";
    EXPECT_EQ(second, whole + 4 * kMiB) << "the next takes what the first left, in whole huge pages";
    EXPECT_EQ(third, whole + 6 * kMiB);
    FreeHugeBlock(second, 2 * kMiB);
    FreeHugeBlock(first, 3 * kMiB);
    void* const joined = AllocateHugeBlock(6 * kMiB);
    EXPECT_EQ(joined, whole) << "pieces that touch are one again";
    FreeHugeBlock(joined, 6 * kMiB);
    late = third;
  }
  static_cast<char*>(late)[2 * kMiB - 1] = 1;
  FreeHugeBlock(late, 2 * kMiB);
}

}  // namespace
