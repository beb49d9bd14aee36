/*
 * Turns the first record of a names file into a table indexed by zone number minus one, and tells
 * whether such a table holds any name.
 */
#include "files/zone_names.h"

#include <string_view>

#include "base/whole_file.h"
#include "files/record_scan.h"

ZoneNames ReadZoneNames(const std::string& base) {
  ZoneNames names;
  const WholeFile file = ReadWholeFile(base + ".names");
  if (!file.ok) return names;
  const RecordScan scan = ScanRecords(file.bytes);
  if (scan.records.empty()) return names;
  std::string_view text = scan.records.front().bytes;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const size_t tab = line.find('\t');
    // Skips a line with no tab, with a zone number that is empty or longer than two characters, or
    // with an empty name.
    if (tab == std::string_view::npos || tab == 0 || tab > 2 || tab + 1 == line.size()) continue;
    int zone = 0;
    // A character that is no digit makes the number negative for good: "x5" gives -1000 * 10 + 5 =
    // -9995, which the range check drops.
    for (const char c : line.substr(0, tab)) zone = c >= '0' && c <= '9' ? zone * 10 + (c - '0') : -1000;
    // When a zone has several lines, the last one wins.
    if (zone >= 1 && zone <= kZoneCount)
      names[static_cast<size_t>(zone - 1)] = std::string(line.substr(tab + 1));
  }
  return names;
}

bool AnyZoneName(const ZoneNames& names) {
  for (const std::string& name : names) {
    if (!name.empty()) return true;
  }
  return false;
}
