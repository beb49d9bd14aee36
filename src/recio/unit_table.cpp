/*
 * Keeps the one shared unit table and searches it linearly.
 */
#include "recio/unit_table.h"

namespace {
UnitTable unitTable;
}

UnitTable& Units() { return unitTable; }

UnitConnection* FindUnit(int16_t unitNumber) {
  for (UnitConnection* unit : unitTable.entries) {
    // A null slot doesn't end the search.
    if (unit != nullptr && unit->unitNumber == unitNumber) return unit;
  }
  return nullptr;
}
