// Reader of the configuration group MESH from a text-file unit.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "mesh/zone_box.h"

// The bytes of the configuration text, one per call. It never runs dry: at the
// end of the text it ends the run itself (F6501), as it does for a failed read.
using ByteSource = std::function<unsigned char()>;

// Reads the group MESH from `unit` (opened on "a.txt") into `boxes`, or ends
// the run with a run-time failure. Reports name the unit's file.
void ReadMeshGroup(int16_t unit, BoxTable& boxes);

// The same from any source of bytes; `fileName` names the file in reports.
void ReadMeshGroupFrom(const ByteSource& source, std::string_view fileName, BoxTable& boxes);
