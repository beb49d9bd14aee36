#include "base/huge_pages.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

struct Block {
  void* start;
  std::size_t bytes;  // whole huge pages
};

// The blocks kept by a HugePageReuse, and the reused ones handed out (a reused
// block may be larger than what its holder asked for, and is kept again at its
// own size).
struct KeptBlocks {
  std::mutex lock;
  int scopes = 0;
  std::vector<Block> spare;
  std::vector<Block> lent;
};

// Never destroyed: arrays of objects destroyed at the exit are freed through it.
KeptBlocks& Kept() {
  static KeptBlocks* const kept = new KeptBlocks;
  return *kept;
}

std::size_t WholePages(std::size_t bytes) { return (bytes + kHugePage - 1) / kHugePage * kHugePage; }

void ReleaseBlock(void* start) { ::operator delete (start, std::align_val_t{kHugePage}); }

}  // namespace

void* AllocateHugeBlock(std::size_t bytes) {
  const std::size_t whole = WholePages(bytes);
  KeptBlocks& kept = Kept();
  {
    const std::lock_guard<std::mutex> hold(kept.lock);
    if (kept.scopes > 0) {
      auto best = kept.spare.end();
      for (auto b = kept.spare.begin(); b != kept.spare.end(); ++b) {
        if (b->bytes >= whole && (best == kept.spare.end() || b->bytes < best->bytes)) best = b;
      }
      if (best != kept.spare.end()) {
        const Block block = *best;
        kept.lent.push_back(block);
        kept.spare.erase(best);
        return block.start;
      }
    }
  }
  void* block = ::operator new (whole, std::align_val_t{kHugePage});
  OsAdviseHugePages(block, whole);
  return block;
}

void FreeHugeBlock(void* block, std::size_t bytes) {
  KeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> hold(kept.lock);
  Block freed{block, WholePages(bytes)};
  const auto lent =
      std::find_if(kept.lent.begin(), kept.lent.end(), [&](const Block& b) { return b.start == block; });
  if (lent != kept.lent.end()) {
    freed = *lent;
    kept.lent.erase(lent);
  }
  if (kept.scopes > 0) {
    // Keeping it must not fail: a block that cannot be listed goes back.
    try {
      kept.spare.push_back(freed);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  ReleaseBlock(block);
}

HugePageReuse::HugePageReuse() {
  KeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> hold(kept.lock);
  ++kept.scopes;
}

HugePageReuse::~HugePageReuse() {
  KeptBlocks& kept = Kept();
  const std::lock_guard<std::mutex> hold(kept.lock);
  if (--kept.scopes > 0) return;
  for (const Block& b : kept.spare) ReleaseBlock(b.start);
  kept.spare.clear();
}
