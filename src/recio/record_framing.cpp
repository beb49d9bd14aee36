#include "recio/record_framing.h"

std::string FrameRecords(std::span<const std::string_view> records) {
  size_t size = 2;
  for (const std::string_view record : records)
    size += record.size() + 2 * (record.size() / kSegmentData + 1);
  std::string file;
  file.reserve(size);
  file += static_cast<char>(kFileMarker);
  for (const std::string_view record : records) {
    // The last segment holds 0 to 128 bytes: a record of a multiple of 128
    // bytes ends in a full segment framed by 128, an empty one in an empty
    // segment.
    size_t at = 0;
    for (; record.size() - at > kSegmentData; at += kSegmentData) {
      file += static_cast<char>(kContinuation);
      file.append(record.substr(at, kSegmentData));
      file += static_cast<char>(kContinuation);
    }
    const auto last = static_cast<char>(record.size() - at);
    file += last;
    file.append(record.substr(at));
    file += last;
  }
  file += static_cast<char>(kEndOfFileMark);
  return file;
}
