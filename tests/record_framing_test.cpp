// The framing of whole files in memory: built as the record layer writes
// units, and walked segment by segment to the first fault.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "recio/open_unit.h"
#include "recio/record_framing.h"
#include "recio/records.h"
#include "support/child_run.h"

namespace {

constexpr int16_t kUnit = 9;

// Record contents in which every byte value occurs, the length bytes' too.
std::string Data(size_t n) {
  std::string s(n, '\0');
  // Since 37 is odd, the values repeat only after 256 bytes: shorter records hold distinct bytes,
  // and from 256 bytes on every value is present.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 37 + 5) & 0xFF);
  return s;
}

std::string Framed(const std::vector<std::string>& records) {
  // The views point into the strings of `records`, which must therefore outlive the call below.
  const std::vector<std::string_view> views(records.begin(), records.end());
  return FrameRecords(views);
}

TEST(RecordFraming, FilesAreFramedByteForByte) {
  const std::string a128(128, 'a');
  const struct {
    std::vector<std::string> records;
    // Each segment stands between two equal length bytes: 0x81 marks a full 128 bytes with more to
    // follow, and 0 to 0x80 is the length of a last segment. So 129 bytes give 81, 128 bytes, 81,
    // 01, one byte, 01. Literals are split after an escape because a following a, b or c would be
    // read as another hex digit.
    std::string bytes;
  } cases[] = {
      {{}, "\x4B\x82"},
      {{""}, std::string("\x4B\x00\x00\x82", 4)},
      {{"ab", "c"},
       "\x4B\x02"
       "ab\x02\x01"
       "c\x01\x82"},
      {{a128}, "\x4B\x80" + a128 + "\x80\x82"},
      {{a128 + "b"},
       "\x4B\x81" + a128 +
           "\x81\x01"
           "b\x01\x82"},
      {{a128 + a128}, "\x4B\x81" + a128 + "\x81\x80" + a128 + "\x80\x82"},
  };
  for (const auto& c : cases) EXPECT_EQ(Framed(c.records), c.bytes) << c.records.size() << " records";
}

TEST(RecordFraming, FilesAreWhatTheRecordLayerWrites) {
  TempDir dir;
  std::vector<std::string> records;
  // The sizes lie on both sides of one and two full segments; 70000 bytes take 546 full segments
  // and a last one of 112.
  for (const size_t size : {0, 1, 127, 128, 129, 255, 256, 257, 1000, 70000}) records.push_back(Data(size));
  ASSERT_EQ(OpenUnit(kUnit, dir.File("f"), "UNFORMATTED", true), 0);
  for (const std::string& record : records) {
    BeginRecordWrite(kUnit);
    WriteItem(record.data(), static_cast<int64_t>(record.size()));
    EndRecordWrite();
  }
  // The file is read back only after the close, so that the comparison covers the finished file
  // with its end mark.
  CloseAllUnits();
  EXPECT_EQ(Framed(records), ReadFileBytes(dir.File("f")));
}

TEST(RecordFraming, WalksRecordsToTheirEnd) {
  const std::vector<std::string> records = {Data(300), "", Data(128)};
  const std::string file = Framed(records);
  // Offset 0 holds the file's opening byte 0x4B, so the first record starts at 1.
  size_t pos = 1;
  for (const std::string& record : records) {
    std::string got;
    const RecordWalk walk =
        WalkRecord(file, pos, [&](const char* data, size_t size) { got.append(data, size); });
    EXPECT_EQ(walk.fault, FramingFault::None);
    EXPECT_EQ(got, record);
    EXPECT_EQ(walk.length, static_cast<int64_t>(record.size()));
    // This holds for the three sizes used here: 300 is 128 + 128 + 44, while 0 and 128 each fit
    // one segment.
    EXPECT_EQ(walk.segments, record.size() > 128 ? 3 : 1);
    pos = walk.next;
  }
  EXPECT_EQ(pos, file.size() - 1);  // at the end-of-file mark
}

TEST(RecordFraming, StopsAtTheFirstFault) {
  const std::string full = "\x81" + std::string(128, 'a') + "\x81";  // 130 bytes
  const struct {
    const char* what;
    std::string record;
    FramingFault fault;
    // Offset of the leading byte of the segment at fault: 130 when one full segment (1 + 128 + 1
    // bytes) precedes it.
    size_t segment;
    int32_t segments;
  } cases[] = {
      {"file ends after a full segment", full, FramingFault::FileEnds, 130, 1},
      {"end-of-file mark inside a record", full + "\x82", FramingFault::LeadTooLarge, 130, 1},
      {"leading byte 255", "\xFF", FramingFault::LeadTooLarge, 0, 0},
      {"file ends inside a segment",
       "\x05"
       "abc",
       FramingFault::SegmentCut, 0, 0},
      {"file ends before the trailing byte",
       full + "\x02"
              "ab",
       FramingFault::SegmentCut, 130, 1},
      {"trailing byte differs",
       "\x02"
       "ab\x03",
       FramingFault::TrailingDiffers, 0, 0},
      {"full segment closed as a last one", "\x81" + std::string(128, 'a') + "\x80",
       FramingFault::TrailingDiffers, 0, 0},
  };
  for (const auto& c : cases) {
    int64_t taken = 0;
    // The walk starts at 0 because these records carry no opening file byte.
    const RecordWalk walk =
        WalkRecord(c.record, 0, [&](const char*, size_t size) { taken += static_cast<int64_t>(size); });
    EXPECT_EQ(walk.fault, c.fault) << c.what;
    EXPECT_EQ(walk.segment, c.segment) << c.what;
    EXPECT_EQ(walk.segments, c.segments) << c.what;
    EXPECT_EQ(walk.length, taken) << c.what;  // only whole segments are handed over
  }
}

}  // namespace
