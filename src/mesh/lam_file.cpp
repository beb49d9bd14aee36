#include "mesh/lam_file.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>

#include "base/failure_numbers.h"
#include "base/huge_pages.h"
#include "base/run_failure.h"
#include "mesh/record_arrays.h"

namespace {

// Numbers `count` zone codes from 1 in one pass that also tells whether all of
// them were within 0..19; without an early exit, so that it runs in vector
// registers: the caller finds the first code outside only when one exists.
bool NumberZoneCodes(int16_t* codes, int64_t count) {
  uint32_t outside = 0;
  for (int64_t i = 0; i < count; ++i) {
    const int16_t code = codes[i];
    outside |= static_cast<uint32_t>(code < 0 || code >= kZoneCount);
    codes[i] = static_cast<int16_t>(code + 1);
  }
  return outside == 0;
}

}  // namespace

void ReadLam(int16_t unit, Mesh& mesh, ZoneValues& zoneValues) {
  // Numbered by the threads that read the codes, while they are in their
  // caches. A code outside seen on bytes that were then read again only costs
  // the search below for nothing: the same bytes are numbered and looked at
  // again.
  std::atomic<bool> outside{false};
  ReadNumberRecord(unit, mesh.kel, mesh.zone, [&](int64_t first, int64_t count) {
    if (!NumberZoneCodes(mesh.zone.data() + first, count)) outside.store(true);
  });
  BeginRecordRead(unit);
  ReadItem(zoneValues.values, sizeof zoneValues.values);
  EndRecordRead();

  // Zone codes index the 20 per-zone sums; one outside them is refused here.
  if (!outside.load()) return;
  for (size_t e = 0; e < mesh.zone.size(); ++e) {
    const auto code = static_cast<int16_t>(mesh.zone[e] - 1);
    if (code < 0 || code >= kZoneCount) {
      const std::string message =
          "element " + std::to_string(e + 1) + " has zone code " + std::to_string(code) + ", outside 0 to 19";
      RunTimeFailure('F', kFailZoneCodeRange, FailedAction::Read, FindUnit(unit)->fileName, message);
    }
  }
}

void WriteLam(int16_t unit, const Mesh& mesh, const ZoneValues& zoneValues) {
  // The codes are stored from 0, converted a piece at a time into a buffer
  // that stays in the cache instead of a copy of the whole array.
  constexpr size_t kPiece = 32768;
  static int16_t stored[kPiece];
  const size_t count = std::min(static_cast<size_t>(std::max(mesh.kel, 0)), mesh.zone.size());
  BeginRecordWrite(unit);
  for (size_t at = 0; at < count; at += kPiece) {
    const size_t n = std::min(kPiece, count - at);
    for (size_t i = 0; i < n; ++i) stored[i] = static_cast<int16_t>(mesh.zone[at + i] - 1);
    WriteItem(stored, static_cast<int64_t>(n * sizeof stored[0]));
  }
  EndRecordWrite();
  WriteNumberRecord(unit, zoneValues.values, kZoneCount);
  WriteNumberRecord(unit, zoneValues.values, kZoneCount);
}
