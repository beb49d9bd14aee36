#include "mesh/lam_file.h"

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
  HugePageVector<int16_t> stored(mesh.zone.begin(), mesh.zone.end());
  for (int16_t& code : stored) code = static_cast<int16_t>(code - 1);
  WriteNumberRecord(unit, stored.data(), mesh.kel);
  WriteNumberRecord(unit, zoneValues.values, kZoneCount);
  WriteNumberRecord(unit, zoneValues.values, kZoneCount);
}
