/*
 * Splits the bytes of a file into its records and stops at the first place where the framing is
 * wrong. ScanRecords checks the file marker, then walks from one record to the next until it meets
 * the end-of-file mark. At a fault, Break notes the byte and what was expected there, and the
 * records completed before it stay in the result.
 */
#include "files/record_scan.h"

#include "recio/record_framing.h"

namespace {

void Break(RecordScan& scan, int64_t at, std::string expected) {
  scan.broken = true;
  scan.brokenAt = at;
  scan.expected = std::move(expected);
}

}  // namespace

std::string ByteText(unsigned char byte) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = "0x";
  // The high four bits give the first digit and the low four the second: 130 becomes "0x82 (130)".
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
    Break(scan, 0, "expected the file marker " + ByteText(kFileMarker) + ", the file is empty");
    return scan;
  }
  if (at(0) != kFileMarker) {
    Break(scan, 0, "expected the file marker " + ByteText(kFileMarker) + ", found " + ByteText(at(0)));
    return scan;
  }

  int64_t pos = 1;
  for (;;) {
    // Where a record begins: a leading length byte or the end-of-file mark.
    if (pos >= size) {
      Break(scan, pos,
            "expected a length byte or the end-of-file mark " + ByteText(kEndOfFileMark) + ", the file ends");
      return scan;
    }
    if (at(pos) == kEndOfFileMark) {
      // Set even when more bytes follow, so a scan can have its end mark and still be broken, at
      // the first extra byte.
      scan.endMarkAt = pos;
      if (pos + 1 < size) {
        Break(scan, pos + 1,
              "expected the file to end after the end-of-file mark at byte " + std::to_string(pos) + ", " +
                  std::to_string(size - pos - 1) + " more bytes follow");
      }
      return scan;
    }
    // Joins the scan only after a walk without a fault, so the data of an unfinished record is
    // dropped.
    ScannedRecord record;
    record.offset = pos;
    const RecordWalk walk = WalkRecord(file, static_cast<size_t>(pos), [&](const char* data, size_t bytes) {
      record.bytes.append(data, bytes);
    });
    record.segments = walk.segments;
    const auto lead = static_cast<int64_t>(walk.segment);
    switch (walk.fault) {
      case FramingFault::None: break;
      case FramingFault::FileEnds:
        Break(scan, lead,
              "expected the next segment of the record that begins at byte " + std::to_string(record.offset) +
                  ", the file ends");
        return scan;
      case FramingFault::LeadTooLarge:
        Break(scan, lead,
              std::string("expected a leading length byte 0 to 129") +
                  (record.segments == 0 ? " or the end-of-file mark " + ByteText(kEndOfFileMark) : "") +
                  ", found " + ByteText(at(lead)));
        return scan;
      case FramingFault::SegmentCut: {
        const int64_t data = SegmentDataBytes(at(lead));
        // A segment takes its data and two length bytes: one of 100 bytes that begins at byte 50
        // needs a file of 152 bytes, so with 120 there are 32 missing.
        Break(scan, size,
              "expected " + std::to_string(lead + data + 2 - size) + " more bytes to finish the segment of " +
                  std::to_string(data) + " bytes that begins at byte " + std::to_string(lead) +
                  ", the file ends");
        return scan;
      }
      case FramingFault::TrailingDiffers: {
        const int64_t trail = lead + 1 + SegmentDataBytes(at(lead));
        Break(scan, trail,
              "expected the trailing length byte " + ByteText(at(lead)) +
                  " of the segment that begins at byte " + std::to_string(lead) + ", found " +
                  ByteText(at(trail)));
        return scan;
      }
    }
    pos = static_cast<int64_t>(walk.next);
    scan.records.push_back(std::move(record));
  }
}
