// Reader of the configuration group MESH from a text-file unit.
#pragma once

#include <cstdint>

#include "transfer/zone_box.h"

// Reads the group MESH from `unit` (opened on "a.txt") into `boxes`, or ends
// the run with a run-time failure. `fileName` names the file in reports.
void ReadMeshGroup(int16_t unit, BoxTable& boxes);
