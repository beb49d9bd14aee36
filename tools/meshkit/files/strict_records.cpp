#include "files/strict_records.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/whole_file.h"
#include "recio/record_framing.h"

namespace {

constexpr size_t kFullSegment = kSegmentData + 2;  // a full segment and its two length bytes
constexpr int kXyzRecords = 6;
constexpr int kLamRecords = 2;
constexpr int64_t kHeaderItems = 10;
constexpr int64_t kZones = 20;

// The fault of the record that begins at `begin`, as a reader names it that
// first finds the record's last segment, the first leading byte other than 129
// at the places of its full segments, and only then checks their trailing
// bytes: the file ending inside the record wins over a full segment's broken
// trailing byte where no such leading byte follows. Otherwise the first
// segment whose framing breaks names it.
std::string RecordFault(const std::string& name, std::string_view file, size_t begin,
                        const RecordWalk& walk) {
  const auto endsInside = [&](size_t at) {
    return name + ": the file ends inside a record at byte offset " + std::to_string(at);
  };
  const auto mismatched = [&](size_t at) {
    return name + ": the segment at byte offset " + std::to_string(at) + " has mismatched length bytes";
  };
  const bool full =
      walk.segment < file.size() && static_cast<unsigned char>(file[walk.segment]) == kContinuation;
  switch (walk.fault) {
    case FramingFault::None: return "";
    case FramingFault::FileEnds: return endsInside(begin);
    case FramingFault::LeadTooLarge:
      return name + ": a record ends at byte offset " + std::to_string(walk.segment) + " (end-of-file mark)";
    case FramingFault::SegmentCut: return endsInside(full ? begin : walk.segment);
    case FramingFault::TrailingDiffers:
      if (!full) return mismatched(walk.segment);
      for (size_t at = walk.segment + kFullSegment; at < file.size(); at += kFullSegment) {
        if (static_cast<unsigned char>(file[at]) != kContinuation) return mismatched(walk.segment);
      }
      return endsInside(begin);
  }
  return "";
}

// The first `count` records of the file NAME, whole; "" or the fault.
std::string ReadRecords(const std::string& name, size_t count, std::vector<std::string>& records) {
  const WholeFile whole = ReadWholeFile(name);
  if (!whole.ok) return "cannot read " + whole.error;
  const std::string_view file = whole.bytes;
  if (file.empty() || static_cast<unsigned char>(file[0]) != kFileMarker) {
    return name + ": not a segmented record file (the first byte is not 0x4B)";
  }
  size_t pos = 1;
  while (records.size() < count) {
    if (pos >= file.size() || static_cast<unsigned char>(file[pos]) == kEndOfFileMark) {
      return name + ": the file ends after " + std::to_string(records.size()) + " records, " +
             std::to_string(count) + " expected";
    }
    std::string record;
    const RecordWalk walk =
        WalkRecord(file, pos, [&](const char* data, size_t size) { record.append(data, size); });
    if (walk.fault != FramingFault::None) return RecordFault(name, file, pos, walk);
    records.push_back(std::move(record));
    pos = walk.next;
  }
  return "";
}

// The first `count` items of a record; "" or the fault.
template <typename T>
std::string Items(const std::string& name, const std::string& record, int64_t count, const char* what,
                  std::vector<T>& items) {
  const auto held = static_cast<int64_t>(record.size() / sizeof(T));
  if (held < count) {
    return name + ": the record of " + what + " holds " + std::to_string(held) + " items, " +
           std::to_string(count) + " expected";
  }
  items.resize(static_cast<size_t>(count));
  if (count > 0) std::memcpy(items.data(), record.data(), items.size() * sizeof(T));
  return "";
}

// The first element (rows of `width` node numbers) that names a node outside
// the nodes; "" or the fault.
std::string NodesInside(const std::string& name, const std::vector<int32_t>& nodes, size_t width, int64_t nz,
                        const char* what) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    if (nodes[i] < 0 || nodes[i] >= nz) {
      return name + ": " + what + " " + std::to_string(i / width + 1) + " has a node number outside 0 to " +
             std::to_string(nz - 1);
    }
  }
  return "";
}

}  // namespace

std::string ReadStrictXyz(const std::string& name, StrictMesh& mesh) {
  std::vector<std::string> records;
  std::string fault = ReadRecords(name, kXyzRecords, records);
  std::vector<int32_t> header, surfaces;
  if (fault.empty()) fault = Items(name, records[0], kHeaderItems, "counts", header);
  if (!fault.empty()) return fault;
  const int64_t nz = std::max(header[0], 0), kel = std::max(header[1], 0), kels = std::max(header[2], 0);
  // The first fault in the order of the records.
  if (fault.empty()) fault = Items(name, records[1], nz, "x coordinates", mesh.x);
  if (fault.empty()) fault = Items(name, records[2], nz, "y coordinates", mesh.y);
  if (fault.empty()) fault = Items(name, records[3], nz, "z coordinates", mesh.z);
  if (fault.empty()) fault = Items(name, records[4], 8 * kel, "element nodes", mesh.elements);
  if (fault.empty()) fault = Items(name, records[5], 4 * kels, "surface element nodes", surfaces);
  if (fault.empty()) fault = NodesInside(name, mesh.elements, 8, nz, "element");
  if (fault.empty()) fault = NodesInside(name, surfaces, 4, nz, "surface element");
  if (!fault.empty()) return fault;
  mesh.kel = static_cast<int32_t>(kel);
  return "";
}

std::string ReadStrictZones(const std::string& name, int64_t kel, std::vector<int16_t>& zones) {
  std::vector<std::string> records;
  std::string fault = ReadRecords(name, kLamRecords, records);
  std::vector<float> values;
  if (fault.empty()) fault = Items(name, records[0], kel, "zone codes", zones);
  for (size_t e = 0; fault.empty() && e < zones.size(); ++e) {
    if (zones[e] < 0 || zones[e] >= kZones) {
      fault = name + ": element " + std::to_string(e + 1) + " has the zone code " + std::to_string(zones[e]) +
              ", outside 0 to 19";
    }
  }
  if (fault.empty()) fault = Items(name, records[1], kZones, "zone values", values);
  for (int16_t& zone : zones) zone = static_cast<int16_t>(zone + 1);
  return fault;
}
