/*
 * Turns the run's figures into lists of text and number items, each list handed to WriteFreeForm
 * in one call.
 */
#include "driver/run_report.h"

#include "textio/console_output.h"

void PrintVolumeSummary(const VolumeSummary& summary) {
  WriteFreeForm({TextItem("Vsumm="), RealItem(summary.Vsumm), TextItem(" Vmin="), RealItem(summary.Vmin),
                 TextItem(" Vmax="), RealItem(summary.Vmax)});
}

void PrintZoneSums(const ZoneVolumeTable& table) {
  // The sums are gathered first because one call writes one line; index z holds the sum of zone
  // code z + 1.
  FreeItem items[kZoneCount];
  for (int z = 0; z < kZoneCount; ++z) items[z] = RealItem(table.sum[z]);
  WriteFreeForm(items);
}

void PrintBoxCount(int32_t kzz) { WriteFreeForm({TextItem(" kzz1="), IntegerItem(kzz)}); }

void PrintTransferCounts(const TransferCounts& counts) {
  WriteFreeForm({TextItem(" Replace="), IntegerItem(counts.replaceCount)});
  WriteFreeForm({TextItem(" Not defined="), IntegerItem(counts.notDefinedCount), TextItem(" Vunds="),
                 RealItem(counts.Vunds)});
}
