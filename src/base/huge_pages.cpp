#include "base/huge_pages.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

namespace {

// A block the system gave, and how many pieces of it are lent.
struct Origin {
  void* start;
  std::size_t bytes;  // whole huge pages
  int lent;
  bool released;
};

// A piece of an origin: all of it, or a run of its huge pages.
struct Block {
  void* start;
  std::size_t bytes;  // whole huge pages
  std::size_t origin;
};

// The blocks given up within a HugePageReuse, kept for the large arrays made
// after them: a request takes the smallest spare piece that holds it, split
// where it holds more, so that the rest serves the next request; a piece that
// comes back joins the spare pieces of its origin beside it. An origin goes
// back to the system only whole, once no piece of it is lent and no reuse is
// open. Blocks made and freed outside any reuse are not listed.
struct KeptBlocks {
  std::mutex lock;
  int scopes = 0;
  std::vector<Origin> origins;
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

char* End(const Block& b) { return static_cast<char*>(b.start) + b.bytes; }

// Gives origin o back to the system, and forgets its spare pieces.
void ReleaseOrigin(KeptBlocks& kept, std::size_t o) {
  Origin& origin = kept.origins[o];
  ReleaseBlock(origin.start);
  origin.released = true;
  std::erase_if(kept.spare, [&](const Block& b) { return b.origin == o; });
  if (std::all_of(kept.origins.begin(), kept.origins.end(), [](const Origin& r) { return r.released; })) {
    kept.origins.clear();
  }
}

// Lists a piece as spare, joined with the spare pieces of its origin that it
// touches. Keeping it must not fail: a piece that cannot be listed is only
// not reused (its origin still goes back whole).
void KeepSpare(KeptBlocks& kept, Block piece) {
  for (auto b = kept.spare.begin(); b != kept.spare.end();) {
    if (b->origin == piece.origin && (End(*b) == piece.start || End(piece) == b->start)) {
      piece.start = std::min(piece.start, b->start);
      piece.bytes += b->bytes;
      b = kept.spare.erase(b);
    } else {
      ++b;
    }
  }
  try {
    kept.spare.push_back(piece);
  } catch (const std::bad_alloc&) {
  }
}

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
        Block piece{best->start, whole, best->origin};
        // Listed as lent first: the only step that can fail leaves the spare as it was.
        kept.lent.push_back(piece);
        if (best->bytes > whole) {
          best->start = End(piece);
          best->bytes -= whole;
        } else {
          kept.spare.erase(best);
        }
        ++kept.origins[piece.origin].lent;
        return piece.start;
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
  const auto lent =
      std::find_if(kept.lent.begin(), kept.lent.end(), [&](const Block& b) { return b.start == block; });
  if (lent != kept.lent.end()) {
    const Block piece = *lent;
    kept.lent.erase(lent);
    const int stillLent = --kept.origins[piece.origin].lent;
    if (kept.scopes > 0) {
      KeepSpare(kept, piece);
    } else if (stillLent == 0) {
      ReleaseOrigin(kept, piece.origin);
    }
    return;
  }
  if (kept.scopes > 0) {
    // A block from the system becomes an origin of its own.
    try {
      kept.origins.push_back({block, WholePages(bytes), 0, false});
    } catch (const std::bad_alloc&) {
      ReleaseBlock(block);
      return;
    }
    KeepSpare(kept, {block, WholePages(bytes), kept.origins.size() - 1});
    return;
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
  // Origins with a piece still lent go back when its last piece does.
  for (std::size_t o = 0; o < kept.origins.size(); ++o) {
    if (!kept.origins[o].released && kept.origins[o].lent == 0) ReleaseOrigin(kept, o);
  }
}
