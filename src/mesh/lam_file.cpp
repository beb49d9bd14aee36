#include "mesh/lam_file.h"

#include <algorithm>
#include <string>

#include "base/failure_numbers.h"
#include "base/huge_pages.h"
#include "base/run_failure.h"
#include "mesh/record_arrays.h"

void ReadLam(int16_t unit, Mesh& mesh, ZoneValues& zoneValues) {
  ReadNumberRecord(unit, mesh.kel, mesh.zone);
  BeginRecordRead(unit);
  ReadItem(zoneValues.values, sizeof zoneValues.values);
  EndRecordRead();

  // Zone codes index the 20 per-zone sums; one outside them is refused here.
  for (size_t e = 0; e < mesh.zone.size(); ++e) {
    const int16_t code = mesh.zone[e];
    if (code < 0 || code >= kZoneCount) {
      const std::string message =
          "element " + std::to_string(e + 1) + " has zone code " + std::to_string(code) + ", outside 0 to 19";
      RunTimeFailure('F', kFailZoneCodeRange, FailedAction::Read, FindUnit(unit)->fileName, message);
    }
  }
  for (int16_t& code : mesh.zone) code = static_cast<int16_t>(code + 1);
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
