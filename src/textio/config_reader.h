// Reader of the configuration group MESH from a text-file unit.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "mesh/zone_box.h"

// Failure numbers of the configuration text.
constexpr int kFailIntegerRange = 6100;
constexpr int kFailDoubleRange = 6102;
constexpr int kFailSingleRange = 6104;
constexpr int kFailSecondHash = 6302;
constexpr int kFailRadixBase = 6303;
constexpr int kFailRepeatCount = 6502;
constexpr int kFailRepeatOwed = 6503;
constexpr int kFailUnknownName = 6511;
constexpr int kFailSubscriptDigit = 6804;
constexpr int kFailSubscriptRange = 6805;
constexpr int kFailTooManyBoxes = 6806;

// The bytes of the configuration text, one per call. It never runs dry: at the
// end of the text it ends the run itself (F6501), as it does for a failed read.
using ByteSource = std::function<unsigned char()>;

// Reads the group MESH from `unit` (opened on "a.txt") into `boxes`, or ends
// the run with a run-time failure. Reports name the unit's file.
void ReadMeshGroup(int16_t unit, BoxTable& boxes);

// The same from any source of bytes; `fileName` names the file in reports.
void ReadMeshGroupFrom(const ByteSource& source, std::string_view fileName, BoxTable& boxes);
