// The framing of a segmented record file (recio/record_framing.h), taken apart
// without trusting it: where it breaks, the byte and what should stand there.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ScannedRecord {
  int64_t offset = 0;  // byte offset of its first leading length byte
  int32_t segments = 0;
  std::string bytes;  // the record's data, its segments joined
};

struct RecordScan {
  std::vector<ScannedRecord> records;  // every complete record before any break
  bool broken = false;
  int64_t brokenAt = 0;    // byte offset where the framing breaks
  std::string expected;    // what should stand there, and what does
  int64_t endMarkAt = -1;  // offset of the end-of-file mark, -1 if none
};

// Reads records until the end-of-file mark or the first fault in the framing.
// A file must end right after its end-of-file mark.
RecordScan ScanRecords(std::string_view file);

// "0x81 (129)"
std::string ByteText(unsigned char byte);
