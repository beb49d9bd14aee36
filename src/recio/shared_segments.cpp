#include "recio/shared_segments.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "base/os_calls.h"
#include "base/work_threads.h"
#include "recio/record_framing.h"

namespace {

// Steps per piece: a piece's scratch stays within a core's own cache.
constexpr int64_t kPieceSteps = 2016;
constexpr int64_t kPieceBytes = kPieceSteps * kSegmentStep;

// Reads count bytes at offset, going on after a short read; false unless all came.
bool ReadWhole(int fd, unsigned char* into, int64_t count, int64_t offset) {
  while (count > 0) {
    const ssize_t n = OsPread(fd, into, static_cast<size_t>(count), static_cast<off_t>(offset));
    if (n <= 0) return false;
    into += n;
    count -= n;
    offset += n;
  }
  return true;
}

// Steps [first, first + steps) of the run that starts at `start` in the
// file: read into scratch, framing checked, data copied to its place.
bool MovePiece(int fd, int64_t start, int64_t first, int64_t steps, unsigned char* scratch,
               unsigned char* to) {
  if (!ReadWhole(fd, scratch, steps * kSegmentStep, start + first * kSegmentStep)) return false;
  for (int64_t i = 0; i < steps; ++i) {
    const unsigned char* step = scratch + i * kSegmentStep;
    if (step[0] != kContinuation || step[1] != kContinuation) return false;
  }
  for (int64_t i = 0; i < steps; ++i) {
    std::memcpy(to + (first + i) * kSegmentData, scratch + i * kSegmentStep + 2, kSegmentData);
  }
  return true;
}

// The items of `work` lying wholly inside bytes [from, from + count) of `to`.
ItemRun WholeItems(const PieceItemWork& work, const unsigned char* from, int64_t count) {
  const int64_t begin = from - work.items;
  const int64_t first = (begin + work.itemBytes - 1) / work.itemBytes;
  const int64_t end = (begin + count) / work.itemBytes;
  return {first, std::max<int64_t>(end - first, 0)};
}

}  // namespace

int64_t ReadSegmentsShared(UnitConnection& unit, int32_t segmentRoom, unsigned char* to, int64_t wanted,
                           PieceItemWork* work) {
  if (wanted < kSharedItemBytes || segmentRoom < 0 || wanted <= segmentRoom) return 0;
  struct stat info;
  if (OsFstat(unit.handle, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  const int64_t start = unit.filePos + segmentRoom;  // the open segment's trailing byte
  const int64_t inFile = (static_cast<int64_t>(info.st_size) - start) / kSegmentStep;
  const int64_t steps = std::min((wanted - segmentRoom - 1) / kSegmentData, inFile);
  if (steps <= 0) return 0;
  if (segmentRoom > 0 && !ReadWhole(unit.handle, to, segmentRoom, unit.filePos)) return 0;

  const int64_t pieces = (steps + kPieceSteps - 1) / kPieceSteps;
  const int threads = static_cast<int>(std::min<int64_t>(WorkThreads(), pieces));
  // One scratch per thread: each job is one thread's loop over the pieces.
  // Kept from one item to the next, so that its pages are faulted in once.
  static std::vector<unsigned char> scratch;
  scratch.resize(std::max(scratch.size(), static_cast<size_t>(threads * kPieceBytes)));
  std::atomic<int64_t> next{0};
  std::atomic<bool> failed{false};
  unsigned char* const data = to + segmentRoom;
  // Each piece's run, kept at its own index: the order of the array whatever
  // thread took the piece.
  std::vector<ItemRun> runs(work != nullptr ? static_cast<size_t>(pieces) : 0);
  ShareJobs(threads, [&](int32_t job) {
    unsigned char* const own = scratch.data() + job * kPieceBytes;
    for (int64_t p = next.fetch_add(1); p < pieces && !failed.load(); p = next.fetch_add(1)) {
      const int64_t first = p * kPieceSteps;
      const int64_t n = std::min(kPieceSteps, steps - first);
      if (!MovePiece(unit.handle, start, first, n, own, data)) {
        failed.store(true);
      } else if (work != nullptr) {
        const ItemRun run = WholeItems(*work, data + first * kSegmentData, n * kSegmentData);
        if (run.count > 0) (*work->visit)(run.first, run.count);
        runs[static_cast<size_t>(p)] = run;
      }
    }
  });
  if (failed.load()) return 0;
  const int64_t end = start + steps * kSegmentStep;
  if (OsSeek(unit.handle, end, SEEK_SET) != end) return 0;
  unit.filePos = end;
  unit.blockInUse = false;
  unit.bufferPos = 0;
  unit.bufferLast = -1;
  if (work != nullptr) {
    for (const ItemRun& run : runs) {
      if (run.count > 0) work->visited.push_back(run);
    }
  }
  return segmentRoom + steps * kSegmentData;
}
