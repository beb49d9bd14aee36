#include "files/record_scan.h"

namespace {

constexpr unsigned char kMarker = 0x4B;
constexpr unsigned char kEndMark = 0x82;
constexpr unsigned char kContinues = 129;
constexpr int64_t kSegmentData = 128;

void Break(RecordScan& scan, int64_t at, std::string expected) {
  scan.broken = true;
  scan.brokenAt = at;
  scan.expected = std::move(expected);
}

}  // namespace

std::string ByteText(unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  text += kHex[byte >> 4];
  text += kHex[byte & 15];
  text += " (" + std::to_string(byte) + ")";
  return text;
}

RecordScan ScanRecords(std::string_view file) {
  RecordScan scan;
  const int64_t size = static_cast<int64_t>(file.size());
  auto at = [&](int64_t offset) { return static_cast<unsigned char>(file[static_cast<size_t>(offset)]); };

  if (size == 0) {
    Break(scan, 0, "expected the file marker " + ByteText(kMarker) + ", the file is empty");
    return scan;
  }
  if (at(0) != kMarker) {
    Break(scan, 0, "expected the file marker " + ByteText(kMarker) + ", found " + ByteText(at(0)));
    return scan;
  }

  int64_t pos = 1;
  for (;;) {
    // Where a record begins: a leading length byte or the end-of-file mark.
    if (pos >= size) {
      Break(scan, pos,
            "expected a length byte or the end-of-file mark " + ByteText(kEndMark) + ", the file ends");
      return scan;
    }
    if (at(pos) == kEndMark) {
      scan.endMarkAt = pos;
      if (pos + 1 < size) {
        Break(scan, pos + 1,
              "expected the file to end after the end-of-file mark at byte " + std::to_string(pos) + ", " +
                  std::to_string(size - pos - 1) + " more bytes follow");
      }
      return scan;
    }
    ScannedRecord record;
    record.offset = pos;
    for (;;) {
      const int64_t lead = pos;
      const unsigned char length = at(lead);
      if (length > kContinues) {
        Break(scan, lead,
              std::string("expected a leading length byte 0 to 129") +
                  (record.segments == 0 ? " or the end-of-file mark " + ByteText(kEndMark) : "") +
                  ", found " + ByteText(length));
        return scan;
      }
      const int64_t data = length == kContinues ? kSegmentData : length;
      const int64_t trail = lead + 1 + data;
      if (trail >= size) {
        Break(scan, size,
              "expected " + std::to_string(trail + 1 - size) + " more bytes to finish the segment of " +
                  std::to_string(data) + " bytes that begins at byte " + std::to_string(lead) +
                  ", the file ends");
        return scan;
      }
      if (at(trail) != length) {
        Break(scan, trail,
              "expected the trailing length byte " + ByteText(length) +
                  " of the segment that begins at byte " + std::to_string(lead) + ", found " +
                  ByteText(at(trail)));
        return scan;
      }
      record.bytes.append(file.substr(static_cast<size_t>(lead + 1), static_cast<size_t>(data)));
      ++record.segments;
      pos = trail + 1;
      if (length != kContinues) break;
      if (pos >= size) {
        Break(scan, pos,
              "expected the next segment of the record that begins at byte " + std::to_string(record.offset) +
                  ", the file ends");
        return scan;
      }
    }
    scan.records.push_back(std::move(record));
  }
}
