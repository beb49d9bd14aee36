// The framing of segmented record files. A file is the marker 0x4B, its
// records and the end-of-file mark 0x82; a record is cut into segments of at
// most 128 bytes, each framed by a length byte before and after it: 129 for a
// full segment after which the record goes on, 0 to 128 for its last one.
// fill's record layer reads and writes units by these rules; the walk and the
// building of whole files in memory here are for the tools that take a file
// apart or make one at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

constexpr unsigned char kFileMarker = 0x4B;
constexpr unsigned char kEndOfFileMark = 0x82;
constexpr unsigned char kContinuation = 129;
constexpr int kSegmentData = 128;
// Between the data of two full segments of a record: the first one's trailing
// byte and the next one's leading byte, both 129, then that one's data.
constexpr int64_t kSegmentStep = 2 + kSegmentData;

// The data bytes of the segment that the length byte `lead` begins.
constexpr int SegmentDataBytes(int lead) { return lead == kContinuation ? kSegmentData : lead; }

// Where the walk of a record stopped short.
enum class FramingFault {
  None,
  FileEnds,         // the file ends where a segment must begin
  LeadTooLarge,     // a leading length byte above 129
  SegmentCut,       // the file ends inside the segment
  TrailingDiffers,  // the trailing length byte is not the leading one
};

struct RecordWalk {
  FramingFault fault = FramingFault::None;
  size_t segment = 0;    // offset of the last segment looked at (its leading byte)
  size_t next = 0;       // where the next record begins, when the walk ended well
  int64_t length = 0;    // data bytes of the segments walked whole
  int32_t segments = 0;  // segments walked whole
};

// Walks the record that begins at `pos` of a file in memory, handing
// take(data, size) each segment's data in turn, up to the end of the record
// or the first fault of its framing.
template <typename Take>
RecordWalk WalkRecord(std::string_view file, size_t pos, const Take& take) {
  RecordWalk walk;
  for (;;) {
    walk.segment = pos;
    if (pos >= file.size()) {
      walk.fault = FramingFault::FileEnds;
      return walk;
    }
    const auto lead = static_cast<unsigned char>(file[pos]);
    if (lead > kContinuation) {
      walk.fault = FramingFault::LeadTooLarge;
      return walk;
    }
    const auto size = static_cast<size_t>(SegmentDataBytes(lead));
    const size_t trail = pos + 1 + size;
    if (trail >= file.size()) {
      walk.fault = FramingFault::SegmentCut;
      return walk;
    }
    if (static_cast<unsigned char>(file[trail]) != lead) {
      walk.fault = FramingFault::TrailingDiffers;
      return walk;
    }
    take(file.data() + pos + 1, size);
    walk.length += static_cast<int64_t>(size);
    ++walk.segments;
    pos = trail + 1;
    if (lead != kContinuation) {
      walk.next = pos;
      return walk;
    }
  }
}

// The bytes of a whole file holding `records`, as fill's record layer writes
// them.
std::string FrameRecords(std::span<const std::string_view> records);
