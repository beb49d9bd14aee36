// The figures a run prints: volume sums, each box's count, the closing counts.
#pragma once

#include <cstdint>

#include "geometry/element_volume.h"
#include "mesh/mesh.h"
#include "transfer/zone_transfer.h"

// The line "Vsumm=", Vsumm, " Vmin=", Vmin, " Vmax=", Vmax.
void PrintVolumeSummary(const VolumeSummary& summary);

// The 20 zone sums on one free-form line.
void PrintZoneSums(const ZoneVolumeTable& table);

// The line " kzz1=", kzz of one box.
void PrintBoxCount(int32_t kzz);

// The lines " Replace=", replaceCount and " Not defined=", notDefinedCount, " Vunds=", Vunds.
void PrintTransferCounts(const TransferCounts& counts);
