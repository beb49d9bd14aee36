// Long items read by all the work threads at once, straight from the file.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "recio/unit_table.h"

// Work on the whole items [first, first + count) of an array being read, by
// their indexes from the array's start.
using ItemVisit = std::function<void(int64_t first, int64_t count)>;

// A run of items visited by a piece.
struct ItemRun {
  int64_t first = 0;
  int64_t count = 0;
};

// Work for the pieces on the array that `to` lies in: each piece visits the
// items lying wholly inside the bytes it moved, on its own thread, while they
// are still in its cache (runs of different pieces at the same time). Runs
// visited by a shared read that gives 0 are read again byte by byte, so only
// a shared read that succeeds adds its runs, in order, to `visited`.
struct PieceItemWork {
  const unsigned char* items = nullptr;  // item 0 of the array
  int64_t itemBytes = 1;
  const ItemVisit* visit = nullptr;
  std::vector<ItemRun> visited;
};

// Items shorter than this are not worth the threads.
constexpr int64_t kSharedItemBytes = int64_t{1} << 17;

// With the unit's buffer used up and its open segment a continuation (length
// byte 129) with segmentRoom data bytes still to come, moves the rest of that
// segment and the whole continuation segments after it that the item wants
// into `to`, always leaving at least one byte of the item, and the segment
// that ends the record, to the byte-by-byte reader. The pieces are read with
// positioned reads of a regular file, each by whichever thread takes it, and
// checked: every length byte between the segments must be 129. Gives the data
// bytes moved: the unit then stands after the data of the last segment moved,
// its buffer empty, its trailing byte unread. Gives 0, with the unit as it
// was, when the item is short, the file is not a regular file or is too
// short, or any piece fails to read or to frame: the byte-by-byte reader then
// reads the same bytes and reports what it meets there. Bytes of `to` may
// have been written either way, and items visited with `work`.
int64_t ReadSegmentsShared(UnitConnection& unit, int32_t segmentRoom, unsigned char* to, int64_t wanted,
                           PieceItemWork* work = nullptr);
