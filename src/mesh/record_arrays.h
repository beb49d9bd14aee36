// Whole records of numbers, read into and written from arrays.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "base/huge_pages.h"
#include "recio/records.h"

// Size in bytes of the file on `unit` (0 when it cannot be told).
int64_t UnitFileSize(int16_t unit);

// Reads one record as `count` items into `out` (nothing asked when count <= 0;
// the record is consumed all the same). Storage is taken at once only when the
// file is large enough to hold the items; otherwise it grows with what actually
// arrives, so a header that claims billions of items in a small file fails in
// the record layer without a huge allocation first. A `visit` is applied once
// to every item read, as ReadItem applies it (all at the end when the storage
// grows).
template <typename T, typename A>
void ReadNumberRecord(int16_t unit, int64_t count, std::vector<T, A>& out, const ItemVisit& visit = nullptr) {
  out.clear();
  BeginRecordRead(unit);
  if (count > 0) {
    constexpr auto kItemBytes = static_cast<int64_t>(sizeof(T));
    const int64_t fileItems = UnitFileSize(unit) / kItemBytes;
    if (count <= fileItems) {
      ResizeOnHugePages(out, static_cast<size_t>(count));
      ReadItem(out.data(), count * kItemBytes, kItemBytes, visit);
    } else {
      constexpr int64_t kChunk = 1 << 16;
      int64_t done = 0;
      while (done < count) {
        const int64_t n = std::min(kChunk, count - done);
        out.resize(static_cast<size_t>(done + n));
        ReadItem(out.data() + done, n * kItemBytes);
        done += n;
      }
      if (visit) visit(0, count);
    }
  }
  EndRecordRead();
}

// Writes `count` items (none when count <= 0) as one record.
template <typename T>
void WriteNumberRecord(int16_t unit, const T* items, int64_t count) {
  BeginRecordWrite(unit);
  if (count > 0) WriteItem(items, count * static_cast<int64_t>(sizeof(T)));
  EndRecordWrite();
}
