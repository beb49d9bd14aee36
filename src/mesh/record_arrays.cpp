/*
 * Sizes a unit's file; the 0 given on failure makes ReadNumberRecord grow its array in chunks.
 */
#include "mesh/record_arrays.h"

#include "base/os_calls.h"
#include "recio/unit_table.h"

int64_t UnitFileSize(int16_t unit) {
  const UnitConnection* connection = FindUnit(unit);
  struct stat info;
  if (connection == nullptr || OsFstat(connection->handle, &info) != 0) return 0;
  return static_cast<int64_t>(info.st_size);
}
