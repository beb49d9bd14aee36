// What the zone transfer counts, and the two searches it can run: the records
// shared by the whole transfer (zone_transfer.h) and its steps box by box
// (zone_transfer_detail.h).
#pragma once

#include <cstdint>

// The counts grow by the target's kel per box, so over 20 boxes they need more
// than 32 bits once a target passes about 10^8 elements.
struct TransferCounts {
  int64_t replaceCount = 0;
  int64_t notDefinedCount = 0;
  float Vunds = 0.0f;  // the volume of the target elements a box leaves not defined
  // A target beyond the old capacity (BeyondCapacity) keeps Vunds in double
  // too; Vunds is then VundsDouble rounded to single after every box.
  bool VundsInDouble = false;
  double VundsDouble = 0.0;
};

enum class TransferSearch { Indexed, Exhaustive };
