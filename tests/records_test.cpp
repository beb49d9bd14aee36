#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/work_threads.h"
#include "recio/open_unit.h"
#include "recio/records.h"
#include "support/child_run.h"
#include "support/file_size_limit.h"
#include "support/mesh_fixture.h"
#include "support/os_fault.h"
#include "textio/console_sink.h"

namespace {

constexpr int16_t kUnit = 9;

// Record contents: every byte value occurs, including the length-byte values.
std::string Data(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i)
    s[i] = static_cast<char>((i * 37 + static_cast<size_t>(seed) * 11 + 5) & 0xFF);
  return s;
}

void Open(const std::string& path, int16_t unit = kUnit) {
  ASSERT_EQ(OpenUnit(unit, path, "UNFORMATTED", true), 0) << path;
}

// Writes one record as items of at most itemSize bytes (0: one item).
void WriteRecord(const std::string& bytes, size_t itemSize = 0, int16_t unit = kUnit) {
  BeginRecordWrite(unit);
  if (itemSize == 0) itemSize = bytes.size() + 1;
  for (size_t at = 0; at < bytes.size(); at += itemSize) {
    WriteItem(bytes.data() + at, static_cast<int64_t>(std::min(itemSize, bytes.size() - at)));
  }
  EndRecordWrite();
}

std::string ReadRecord(size_t n, int16_t unit = kUnit) {
  std::string s(n, '\0');
  BeginRecordRead(unit);
  ReadItem(s.data(), static_cast<int64_t>(n));
  EndRecordRead();
  return s;
}

// A file of these records, made by the record layer itself.
std::string WriteRecordFile(const std::string& path, const std::vector<std::string>& records) {
  Open(path);
  for (const std::string& r : records) WriteRecord(r);
  CloseAllUnits();
  return ReadFileBytes(path);
}

// The first line and the "- " of one failure report.
std::string ReportHead(int number, const char* statement, const std::string& name) {
  return "\r\nrun-time error F" + std::to_string(number) + ": " + statement + "(" + name + ")\r\n- ";
}

void ExpectOneReport(const ChildResult& r, const std::string& head) {
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err.substr(0, head.size()), head) << r.err;
  EXPECT_EQ(r.err.find("run-time error", 3), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(r.err.size() - 2), "\r\n");
}

class Records : public ::testing::Test {
 protected:
  void TearDown() override { CloseAllUnits(); }
  TempDir dir;
  OsFaultGuard faults;
};

struct Segment {
  unsigned char length;
  size_t count;
};

TEST_F(Records, RecordTableBytesAndReadBack) {
  const std::vector<Segment> sevenFull(7, Segment{0x81, 128});
  std::vector<Segment> thousand = sevenFull;
  thousand.push_back({0x68, 104});
  const std::vector<std::pair<size_t, std::vector<Segment>>> table = {
      {0, {{0x00, 0}}},
      {80, {{0x50, 80}}},
      {128, {{0x80, 128}}},
      {129, {{0x81, 128}, {0x01, 1}}},
      {256, {{0x81, 128}, {0x80, 128}}},
      {1000, thousand},
  };
  for (const auto& [n, segments] : table) {
    const std::string data = Data(n);
    std::string expected = "K";
    size_t at = 0;
    for (const Segment& s : segments) {
      expected += static_cast<char>(s.length) + data.substr(at, s.count) + static_cast<char>(s.length);
      at += s.count;
    }
    expected += "\x82";
    // How the record is cut into items never shows in the file.
    for (size_t itemSize : {0, 1, 4, 100, 128, 129}) {
      const std::string path = dir.File("t" + std::to_string(n) + "_" + std::to_string(itemSize));
      Open(path);
      WriteRecord(data, itemSize);
      CloseAllUnits();
      EXPECT_EQ(ReadFileBytes(path), expected) << "N=" << n << " items of " << itemSize;
      Open(path);
      EXPECT_EQ(ReadRecord(n), data) << "N=" << n;
      CloseAllUnits();
      EXPECT_EQ(ReadFileBytes(path), expected) << "a file only read stays unchanged";
    }
  }
}

// Walks a file and checks that every segment's trailing byte repeats its
// leading byte, giving each record's length.
std::vector<size_t> RecordLengths(const std::string& file) {
  std::vector<size_t> lengths;
  EXPECT_EQ(file.front(), 'K');
  size_t at = 1;
  size_t length = 0;
  while (at < file.size() && static_cast<unsigned char>(file[at]) != 0x82) {
    const auto lead = static_cast<unsigned char>(file[at]);
    const size_t n = lead == 0x81 ? 128 : lead;
    EXPECT_EQ(static_cast<unsigned char>(file[at + 1 + n]), lead) << "segment at offset " << at;
    length += n;
    at += n + 2;
    if (lead != 0x81) {
      lengths.push_back(length);
      length = 0;
    }
  }
  EXPECT_EQ(at, file.size() - 1) << "the end-of-file mark is the last byte";
  return lengths;
}

TEST_F(Records, FinalSegmentBegunBeforeTheBufferWentOut) {
  // 1000 bytes of earlier records, then 2000 bytes: 15 full segments and one of 80.
  std::vector<std::string> records(10, Data(100, 1));
  records.push_back(Data(2000, 2));
  const std::string file = WriteRecordFile(dir.File("m.lam"), records);
  EXPECT_EQ(RecordLengths(file),
            (std::vector<size_t>{100, 100, 100, 100, 100, 100, 100, 100, 100, 100, 2000}));
  const size_t last = 1 + 10 * 102 + 15 * 130;
  EXPECT_EQ(file.substr(last, 1), "\x50");
  EXPECT_EQ(file.substr(last + 81), "\x50\x82");

  // Every offset of a final segment against the buffer's trips to the file.
  std::vector<std::string> sweep;
  for (size_t n = 1; n <= 700; ++n) sweep.push_back(Data(n, static_cast<int>(n)));
  ResetOsFaults();
  const std::string swept = WriteRecordFile(dir.File("sweep.lam"), sweep);
  EXPECT_GT(OsCallCount(OsCall::Seek), 10) << "some leading bytes were corrected in the file";
  std::vector<size_t> expectedLengths;
  for (size_t n = 1; n <= 700; ++n) expectedLengths.push_back(n);
  EXPECT_EQ(RecordLengths(swept), expectedLengths);
  Open(dir.File("sweep.lam"));
  for (size_t n = 1; n <= 700; ++n) ASSERT_EQ(ReadRecord(n), sweep[n - 1]) << n;
}

// An empty record is its two length bytes. Written when 0 to 3 bytes of the
// buffer are free, both land in order: with fewer than two free the buffer
// goes out first, so that the leading byte is not the buffer's last.
TEST_F(Records, EmptyRecordAtTheEndOfTheBuffer) {
  for (int free = 0; free <= 3; ++free) {
    // The marker, seven records of 128 bytes (130 with their length bytes)
    // and one that leaves `free` of the buffer's 1024 bytes.
    std::vector<std::string> records(7, Data(128, 1));
    records.push_back(Data(static_cast<size_t>(1024 - 1 - 7 * 130 - 2 - free), 2));
    records.push_back("");
    records.push_back("abc");
    const std::string path = dir.File("e" + std::to_string(free) + ".lam");
    const std::string file = WriteRecordFile(path, records);
    EXPECT_EQ(file.substr(1024 - free), std::string("\0\0\x03"
                                                    "abc\x03\x82",
                                                    8))
        << free;
    ASSERT_EQ(file, SegmentedFile(records)) << free << " bytes free";
    Open(path);
    for (const std::string& r : records) EXPECT_EQ(ReadRecord(r.size()), r) << free;
    CloseAllUnits();
  }
}

TEST_F(Records, ShortReadSkipsTheRestOfTheRecord) {
  const std::string path = dir.File("s.xyz");
  WriteRecordFile(path, {Data(48, 1), Data(1000, 2), Data(5, 3), "", Data(7, 4)});
  Open(path);
  int32_t items[10];
  BeginRecordRead(kUnit);
  for (int32_t& item : items) ReadItem(&item, 4);
  EndRecordRead();
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(items), 40), Data(48, 1).substr(0, 40));
  EXPECT_EQ(ReadRecord(4), Data(1000, 2).substr(0, 4));
  EXPECT_EQ(ReadRecord(0), "");  // a whole record skipped unread
  EXPECT_EQ(ReadRecord(0), "");
  EXPECT_EQ(ReadRecord(7), Data(7, 4));
}

TEST_F(Records, LargeRecordStreamsAsOneItem) {
  const std::string path = dir.File("big.lam");
  const std::string big = Data(12 * 1000 * 1000, 5);
  const std::string file = WriteRecordFile(path, {big, "tail"});
  EXPECT_EQ(RecordLengths(file), (std::vector<size_t>{big.size(), 4}));
  Open(path);
  EXPECT_EQ(ReadRecord(big.size()), big);
  EXPECT_EQ(ReadRecord(4), "tail");
}

// Long items are read by the threads in pieces straight from the file; the
// same reads with every positioned read refused go byte by byte.
TEST_F(Records, LongItemsReadInPiecesMatchTheirRecords) {
  const std::string longRecord = Data((3 << 20) + 77, 6);
  for (const bool piecesRefused : {false, true}) {
    for (const size_t head : {0, 1, 127, 128, 129, 1023, 5000}) {
      for (const size_t firstItem : {0, 1, 200}) {
        const std::string path = dir.File("long.xyz");
        WriteRecordFile(path, {Data(head, 1), longRecord, "tail"});
        ResetOsFaults();
        if (piecesRefused) InjectOsFault(OsCall::Pread, 0, EIO);
        Open(path);
        SCOPED_TRACE("head " + std::to_string(head) + ", first item " + std::to_string(firstItem));
        EXPECT_EQ(ReadRecord(head), Data(head, 1));
        std::string got(longRecord.size(), '\0');
        // A long item read in pieces moves the file position once, after them.
        const int seeksBefore = OsCallCount(OsCall::Seek);
        BeginRecordRead(kUnit);
        ReadItem(got.data(), static_cast<int64_t>(firstItem));
        ReadItem(got.data() + firstItem, static_cast<int64_t>(got.size() - firstItem));
        EndRecordRead();
        EXPECT_TRUE(got == longRecord);
        EXPECT_EQ(ReadRecord(4), "tail");
        EXPECT_EQ(OsCallCount(OsCall::Seek) - seeksBefore, piecesRefused ? 0 : 1);
        CloseAllUnits();
      }
    }
  }
}

// A visit over the items of a long array sees every item's final bytes once,
// wherever the pieces start relative to the items, with one thread or two,
// and when the pieces fall back to the byte-by-byte reader: always (every
// positioned read refused) or after some pieces were visited (one refused).
TEST_F(Records, LongItemsVisitedOnceWhateverPathTheirBytesTook) {
  constexpr int64_t kItems = (3 << 18) + 5;  // past a 2 MiB block read after a fall back
  const std::string items = Data(kItems * 4, 3);
  struct Case {
    const char* what;
    int refusedPread;  // -1: none; 0: all
  };
  const Case cases[] = {{"pieces", -1}, {"every piece refused", 0}, {"third read refused", 3}};
  for (const Case& c : cases) {
    for (const int threads : {1, 2}) {
      for (const size_t lead : {0, 1, 2, 3, 1000}) {
        SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads, lead " +
                     std::to_string(lead));
        const std::string path = dir.File("visit.xyz");
        WriteRecordFile(path, {Data(lead, 1) + items + "tail"});
        ResetOsFaults();
        if (c.refusedPread >= 0) InjectOsFault(OsCall::Pread, c.refusedPread, EIO);
        SetWorkThreads(threads);
        Open(path);
        std::vector<uint32_t> got(kItems);
        std::vector<unsigned char> visits(kItems);
        BeginRecordRead(kUnit);
        std::string skipped(lead, '\0');
        ReadItem(skipped.data(), static_cast<int64_t>(lead));
        ReadItem(got.data(), kItems * 4, 4, [&](int64_t first, int64_t count) {
          for (int64_t i = first; i < first + count; ++i) {
            ++got[static_cast<size_t>(i)];
            ++visits[static_cast<size_t>(i)];
          }
        });
        EndRecordRead();
        SetWorkThreads(0);
        std::vector<uint32_t> want(kItems);
        std::memcpy(want.data(), items.data(), items.size());
        for (uint32_t& item : want) ++item;
        EXPECT_TRUE(got == want);
        // Only a shared read that fell back after visiting pieces visits twice.
        if (c.refusedPread != 3) {
          EXPECT_EQ(std::count(visits.begin(), visits.end(), 1), kItems);
        } else {
          EXPECT_EQ(std::count(visits.begin(), visits.end(), 0), 0);
        }
        CloseAllUnits();
      }
    }
  }
}

TEST_F(Records, LongItemFaultsReportedAsByteByByte) {
  const std::string path = dir.File("bad.xyz");
  const std::string good = WriteRecordFile(path, {Data(3 << 20, 7)});
  const size_t lead = 1 + 16000 * 130;  // a segment's leading byte, past the first pieces
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"trailing byte differs", [&](std::string& f) { f[lead + 129] = '\x80'; }},
      {"leading byte above 129", [&](std::string& f) { f[lead] = '\x83'; }},
      {"record ends early",
       [&](std::string& f) {
         f[lead] = '\x10';
         f[lead + 17] = '\x10';
       }},
      {"end-of-file mark for a segment", [&](std::string& f) { f[lead] = '\x82'; }},
      {"file cut inside the record", [&](std::string& f) { f.resize(lead + 60); }},
  };
  for (const Damage& d : damages) {
    std::string file = good;
    d.apply(file);
    WriteFileBytes(path, file);
    ChildResult results[2];
    for (const bool piecesRefused : {false, true}) {
      results[piecesRefused] = RunInChild([&] {
        if (piecesRefused) InjectOsFault(OsCall::Pread, 0, EIO);
        Open(path);
        ReadRecord(3 << 20);
        std::_Exit(3);
      });
    }
    SCOPED_TRACE(d.what);
    EXPECT_EQ(results[0].exitStatus, 1);
    EXPECT_EQ(results[0].exitStatus, results[1].exitStatus);
    EXPECT_EQ(results[0].err, results[1].err);
  }
}

struct ReadFailure {
  const char* what;
  std::string file;
  std::vector<size_t> reads;  // bytes read from each record in turn
  int number;
};

TEST_F(Records, ReadFailures) {
  const std::string full = "\x81" + Data(128) + "\x81";
  const ReadFailure cases[] = {
      {"first byte not the marker", std::string("X\x82"), {0}, 6419},
      {"trailing byte differs",
       std::string("K\x02"
                   "ab\x03\x82"),
       {2},
       6419},
      {"trailing byte differs, skipped",
       std::string("K\x02"
                   "ab\x03\x82"),
       {0},
       6419},
      {"end-of-file mark", std::string("K\x82"), {0}, 6501},
      {"empty file", std::string(""), {0}, 6501},
      {"marker only", std::string("K"), {0}, 6501},
      {"file ends after a record",
       std::string("K\x01"
                   "a\x01"),
       {1, 0},
       6501},
      {"file ends inside a record",
       std::string("K\x05"
                   "ab"),
       {5},
       6501},
      {"file ends before a trailing byte",
       std::string("K\x02"
                   "ab"),
       {0},
       6501},
      {"130 for a continuation, read", "K" + full + "\x82", {200}, 6501},
      {"130 for a continuation, skipped", "K" + full + "\x82", {0}, 6501},
      {"record too short",
       "K\x50" + Data(80) +
           "\x50\x04"
           "abcd\x04\x82",
       {84},
       6508},
      {"item wants more than a full segment", "K" + full + std::string("\x00\x00\x82", 3), {129}, 6508},
      {"empty record read with an item", std::string("K\x00\x00\x82", 4), {4}, 6508},
  };
  for (const ReadFailure& c : cases) {
    const std::string path = dir.File("r.xyz");
    WriteFileBytes(path, c.file);
    const ChildResult r = RunInChild([&] {
      Open(path);
      for (size_t n : c.reads) ReadRecord(n);
      std::_Exit(3);
    });
    SCOPED_TRACE(c.what);
    ExpectOneReport(r, ReportHead(c.number, "READ", path));
    EXPECT_EQ(ReadFileBytes(path), c.file) << "a read never changes the file";
  }
}

int32_t shortItems[22];

TEST_F(Records, TooShortTakesNothingFromTheNextRecord) {
  const std::string path = dir.File("short.xyz");
  WriteRecordFile(path, {Data(80, 1), Data(80, 2)});
  const ChildResult r = RunInChild([&] {
    // The items as the run left them, shown when the failure ends it.
    std::atexit([] {
      const std::string shown = std::to_string(shortItems[20]) + " " + std::to_string(shortItems[21]);
      [[maybe_unused]] ssize_t n = write(1, shown.data(), shown.size());
    });
    shortItems[20] = 77;
    shortItems[21] = 78;
    Open(path);
    BeginRecordRead(kUnit);
    for (int i = 0; i < 22; ++i) ReadItem(&shortItems[i], 4);
  });
  ExpectOneReport(r, ReportHead(6508, "READ", path));
  EXPECT_EQ(r.out, "77 78");
}

TEST_F(Records, ReadErrorIs6500) {
  const std::string path = dir.File("e.xyz");
  WriteRecordFile(path, {Data(10)});
  const ChildResult r = RunInChild([&] {
    Open(path);
    InjectOsFault(OsCall::Read, 1, EIO, FindUnit(kUnit)->handle);
    ReadRecord(10);
  });
  ExpectOneReport(r, ReportHead(6500, "READ", path));
}

TEST_F(Records, ExistingFileOpenedAndNeverWrittenStaysUnchanged) {
  const std::string path = dir.File("keep.xyz");
  const std::string before = WriteRecordFile(path, {Data(300, 1), Data(3000, 2)});
  Open(path);
  CloseAllUnits();
  EXPECT_EQ(ReadFileBytes(path), before);
  Open(path);
  EXPECT_EQ(ReadRecord(3), Data(300, 1).substr(0, 3));
  CloseAllUnits();
  EXPECT_EQ(ReadFileBytes(path), before);
}

TEST_F(Records, FirstWriteCutsAtTheReadPosition) {
  const std::string path = dir.File("cut.lam");
  WriteRecordFile(path, {Data(300, 1), Data(50, 2), Data(700, 3)});
  Open(path);
  ReadRecord(4);
  WriteRecord(Data(10, 4));
  CloseAllUnits();
  EXPECT_EQ(ReadFileBytes(path), WriteRecordFile(dir.File("same.lam"), {Data(300, 1), Data(10, 4)}));
}

TEST_F(Records, LongerOldFileEndsRightAfterTheNewEndMark) {
  const std::string path = dir.File("old.lam");
  WriteRecordFile(path, {Data(5000, 1), Data(40, 2)});
  Open(path);
  WriteRecord("abc");
  CloseAllUnits();
  EXPECT_EQ(ReadFileBytes(path),
            "K\x03"
            "abc\x03\x82");
}

TEST_F(Records, CreatedFileIsMarkerAndEndMark) {
  const std::string unused = dir.File("unused.lam");
  Open(unused);
  CloseAllUnits();
  EXPECT_EQ(ReadFileBytes(unused), "K\x82");

  const std::string readFirst = dir.File("typo.xyz");
  const ChildResult r = RunInChild([&] {
    Open(readFirst);
    ReadRecord(4);
  });
  ExpectOneReport(r, ReportHead(6501, "READ", readFirst));
  EXPECT_EQ(ReadFileBytes(readFirst), "K\x82");
}

// The unit reads back what it wrote; the run then fails, so the file keeps
// what it held before the run (here: created empty at the opening).
TEST_F(Records, WrittenThenReadFindsTheEnd) {
  const std::string path = dir.File("wr.lam");
  const ChildResult r = RunInChild([&] {
    Open(path);
    WriteRecord("abc");
    const std::string back = ReadRecord(0);
    std::_Exit(back.empty() ? 3 : 4);
  });
  ExpectOneReport(r, ReportHead(6501, "READ", path));
  EXPECT_EQ(ReadFileBytes(path), "K\x82");
}

struct WriteFault {
  OsCall call;
  int nth;
  int error;
  const char* expected;  // the report after the file name
};

// Where the file cannot be told a regular file (its fstat fails here), it is
// cut and written in place at once, and a failure leaves the file cut.
void WriteInPlace() { InjectOsFault(OsCall::Fstat, 0, EIO); }

TEST_F(Records, WriteFailures) {
  // A 1024-byte record: its final segment begins before the buffer's first
  // trip to the file, so its leading byte is corrected in the file.
  struct Case {
    WriteFault fault;
    const char* number;
    bool onlyInPlace;  // the call is made only when the file is cut in place
  };
  const Case cases[] = {
      {{OsCall::Write, 1, ENOSPC, ")\r\n- no space left on the device\r\n"}, "6422", false},
      {{OsCall::Write, 1, EDQUOT, ")\r\n- no space left on the device\r\n"}, "6422", false},
      {{OsCall::Write, 2, ENOSPC, ")\r\n- no space left on the device\r\n"}, "6422", false},
      {{OsCall::Write, 1, EACCES, ")\r\n- writing to the file was refused\r\n"}, "6421", false},
      {{OsCall::Write, 1, EAGAIN, ")\r\n- writing to the file was refused\r\n"}, "6421", false},
      {{OsCall::Write, 1, EIO, ")\r\n- the file could not be written\r\n"}, "6423", false},
      {{OsCall::Truncate, 1, EPERM, ")\r\n- writing to the file was refused\r\n"}, "6421", true},
      {{OsCall::Truncate, 1, EIO, ")\r\n- the file could not be written\r\n"}, "6423", true},
      {{OsCall::Seek, 2, EIO, ")\r\n- the file could not be written\r\n"}, "6423", false},
  };
  const std::string normal = WriteRecordFile(dir.File("normal.lam"), {Data(1024)});
  for (const bool inPlace : {true, false}) {
    for (const Case& k : cases) {
      if (k.onlyInPlace && !inPlace) continue;
      const WriteFault& c = k.fault;
      const std::string path = dir.File("w.lam");
      WriteFileBytes(path, "K\x82");
      const ChildResult r = RunInChild([&] {
        Open(path);
        if (inPlace) WriteInPlace();
        InjectOsFault(c.call, c.nth, c.error);
        WriteRecord(Data(1024));
        std::_Exit(3);
      });
      SCOPED_TRACE(std::string(k.number) + (inPlace ? " in place" : " beside"));
      EXPECT_EQ(r.exitStatus, 1);
      EXPECT_EQ(r.err, std::string("\r\nrun-time error F") + k.number + ": WRITE(" + path + c.expected);
      if (!inPlace) {
        // The failed run leaves the file as it was.
        EXPECT_EQ(ReadFileBytes(path), "K\x82");
        continue;
      }
      // In place, the closing still finishes the file once its own write
      // succeeds, each byte in its place; only the final segment's leading
      // byte (offset 911) may have missed its correction.
      std::string after = ReadFileBytes(path);
      EXPECT_EQ(after.back(), '\x82');
      after.pop_back();
      std::string same = normal.substr(0, after.size());
      if (after.size() > 911) after[911] = same[911] = '?';
      EXPECT_EQ(after, same);
    }
  }
}

// New content written beside an existing file takes long items past the
// buffer, in blocks of whole segments: the same bytes, far fewer writes.
TEST_F(Records, LongItemsOfAReplacementGoOutInBlocks) {
  const std::string big = Data((5 << 20) + 33, 8);
  const auto writeAll = [&](const std::string& path) {
    Open(path);
    WriteRecord(Data(300, 1));
    WriteRecord(big);
    WriteRecord(big, 2000000);
    WriteRecord("end");
    CloseAllUnits();
  };
  const std::string direct = dir.File("direct.lam");
  writeAll(direct);
  const std::string replaced = dir.File("replaced.lam");
  WriteFileBytes(replaced, "K\x82");
  ResetOsFaults();
  writeAll(replaced);
  EXPECT_LT(OsCallCount(OsCall::Write), 100);
  EXPECT_TRUE(ReadFileBytes(replaced) == ReadFileBytes(direct));
  EXPECT_EQ(RecordLengths(ReadFileBytes(replaced)), (std::vector<size_t>{300, big.size(), big.size(), 3}));

  // A block that cannot be written ends the run as a buffer would, and the
  // file stays as it was.
  for (const int nth : {1, 2, 3}) {
    const ChildResult r = RunInChild([&] {
      Open(replaced);
      InjectOsFault(OsCall::Write, nth, ENOSPC, kAnyFile);
      WriteRecord(big);
      std::_Exit(3);
    });
    SCOPED_TRACE(nth);
    EXPECT_EQ(r.err,
              "\r\nrun-time error F6422: WRITE(" + replaced + ")\r\n- no space left on the device\r\n");
    EXPECT_TRUE(ReadFileBytes(replaced) == ReadFileBytes(direct));
  }
}

TEST_F(Records, FullDiskAtTheClosingToo) {
  const std::string path = dir.File("full.lam");
  const ChildResult r = RunInChild([&] {
    Open(path);
    InjectOsFault(OsCall::Write, 0, ENOSPC, kAnyFile);
    WriteRecord(Data(3000));
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6422: WRITE(" + path + ")\r\n- no space left on the device\r\n")
      << "one report, for the write; none for the closing";
  EXPECT_EQ(ReadFileBytes(path), "K\x82") << "as its opening made it";

  // Written in place, the closing tries the rest once more, in vain, quietly.
  const ChildResult inPlace = RunInChild([&] {
    Open(path);
    WriteInPlace();
    InjectOsFault(OsCall::Write, 0, ENOSPC, kAnyFile);
    WriteRecord(Data(3000));
  });
  EXPECT_EQ(inPlace.exitStatus, 1);
  EXPECT_EQ(inPlace.err,
            "\r\nrun-time error F6422: WRITE(" + path + ")\r\n- no space left on the device\r\n");
}

// Where no new file can be made beside the old one (realpath fails at the
// opening here, so that the file's place is not known), the
// new content is staged in memory and copied over the old content only at the
// closing, once the room for it is reserved and the file-size limit allows
// it: a full disk, a limit or a failed staging leave the old content whole,
// with one report.
TEST_F(Records, StagedInPlaceKeepsTheOldContentUntilTheCopy) {
  const std::string kPastTheLimit = "the file could not be written: it would pass the file-size limit";
  const std::string expected = WriteRecordFile(dir.File("normal.lam"), {Data(3000), Data(1024)});
  const std::string old = WriteRecordFile(dir.File("old.lam"), {Data(5000, 3)});
  const std::string path = dir.File("staged.lam");
  const struct {
    const char* what;
    std::function<void()> fault;
    std::string report;  // empty: the run stops and the file holds the new content
  } cases[] = {
      {"no fault", [] {}, ""},
      {"no room on the disk", [] { InjectOsFault(OsCall::Fallocate, 1, ENOSPC); },
       "\r\nrun-time error F6422: CLOSE(" + path + ")\r\n- no space left on the device\r\n"},
      {"a file system that cannot reserve", [] { InjectOsFault(OsCall::Fallocate, 1, EOPNOTSUPP); }, ""},
      {"a file-size limit met while staging",
       [] {
         if (!LimitFileSize(2000)) std::_Exit(5);
       },
       "\r\nrun-time error F6423: WRITE(" + path + ")\r\n- " + kPastTheLimit + "\r\n"},
      {"a file-size limit met by the closing's last bytes",
       [] {
         if (!LimitFileSize(4000)) std::_Exit(5);
       },
       "\r\nrun-time error F6423: CLOSE(" + path + ")\r\n- " + kPastTheLimit + "\r\n"},
      {"the limit unknown", [] { InjectOsFault(OsCall::Getrlimit, 1, EPERM); },
       "\r\nrun-time error F6421: CLOSE(" + path + ")\r\n- writing to the file was refused\r\n"},
      {"no file in memory", [] { InjectOsFault(OsCall::Memfd, 1, EMFILE); },
       "\r\nrun-time error F6423: WRITE(" + path + ")\r\n- the file could not be written\r\n"},
  };
  for (const auto& c : cases) {
    WriteFileBytes(path, old);
    struct stat before = {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const ChildResult r = RunInChild([&] {
      InjectOsFault(OsCall::RealPath, 0, EACCES);
      Open(path);
      c.fault();
      WriteRecord(Data(3000));
      WriteRecord(Data(1024));
      StopRun();
    });
    struct stat after = {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << c.what << ": written in place";
    EXPECT_EQ(r.err, c.report) << c.what;
    EXPECT_EQ(r.exitStatus, c.report.empty() ? 0 : 1) << c.what;
    EXPECT_EQ(ReadFileBytes(path), c.report.empty() ? expected : old) << c.what;
  }
}

// The file-size limit is checked again just before the staged content is
// copied over the old: a limit lowered after the staging (the content in
// memory already whole) still leaves the old content whole, on a file system
// that cannot reserve room (whose reservation would not meet the limit first).
int lowerAt = -1;
int LowerTheLimitThenFstat(int fd, struct stat* info) {
  if (fd == lowerAt) {
    lowerAt = -1;
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit = {2000, RLIM_INFINITY};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(5);
  }
  return RealOsCalls().fstat(fd, info);
}

TEST_F(Records, LimitLoweredAfterStagingKeepsTheOldContent) {
  const std::string old = WriteRecordFile(dir.File("old.lam"), {Data(5000, 3)});
  const std::string path = dir.File("lowered.lam");
  WriteFileBytes(path, old);
  const ChildResult r = RunInChild([&] {
    InjectOsFault(OsCall::RealPath, 0, EACCES);
    InjectOsFault(OsCall::Fallocate, 0, EOPNOTSUPP);
    Open(path);
    WriteRecord(Data(3000));
    WriteRecord(Data(1024));
    // Lowered as the copy begins, when the staged content is complete.
    lowerAt = FindUnit(kUnit)->targetHandle;
    Os().fstat = LowerTheLimitThenFstat;
    StopRun();
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6423: CLOSE(" + path +
                       ")\r\n- the file could not be written: it would pass the file-size limit\r\n");
  EXPECT_EQ(ReadFileBytes(path), old);
}

// A created file whose marks could not be written at its opening owes them;
// its first read finishes it, and a failure there names the read.
TEST_F(Records, FailedFinishingForAReadNamesTheRead) {
  const std::string path = dir.File("fin.xyz");
  const ChildResult r = RunInChild([&] {
    InjectOsFault(OsCall::Write, 0, ENOSPC, kAnyFile);
    Open(path);
    if (!FindUnit(kUnit)->writing) std::_Exit(3);
    InjectOsFault(OsCall::Write, 1, ENOSPC, kAnyFile);
    ReadRecord(4);
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6422: READ(" + path + ")\r\n- no space left on the device\r\n");
  EXPECT_EQ(ReadFileBytes(path), "K\x82") << "the closing writes the marks once, not twice";
}

ssize_t SevenBytesAtATime(int fd, const void* buffer, size_t count) {
  return RealOsCalls().write(fd, buffer, std::min<size_t>(count, 7));
}

int partialCalls = 0;
ssize_t HundredBytesThenFull(int fd, const void* buffer, size_t count) {
  if (++partialCalls == 2) {
    errno = ENOSPC;
    return -1;
  }
  return RealOsCalls().write(fd, buffer, std::min<size_t>(count, 100));
}

TEST_F(Records, ShortWritesAreContinued) {
  const std::string expected = WriteRecordFile(dir.File("normal.lam"), {Data(3000), Data(1024)});
  Os().write = SevenBytesAtATime;
  EXPECT_EQ(WriteRecordFile(dir.File("short.lam"), {Data(3000), Data(1024)}), expected);

  // A shortfall after part of the buffer went out: the closing writes the
  // rest in its place, nothing twice.
  const std::string path = dir.File("part.lam");
  const ChildResult r = RunInChild([&] {
    Open(path);
    WriteInPlace();
    Os().write = HundredBytesThenFull;
    WriteRecord(Data(3000));
  });
  EXPECT_EQ(r.err, "\r\nrun-time error F6422: WRITE(" + path + ")\r\n- no space left on the device\r\n");
  const std::string after = ReadFileBytes(path);
  ASSERT_GE(after.size(), 1024u);
  EXPECT_EQ(after.substr(0, after.size() - 1), expected.substr(0, after.size() - 1));
  EXPECT_EQ(after.back(), '\x82');
}

TEST_F(Records, ReadOnlyFileIsReadAndItsWriteRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  const std::string path = dir.File("ro.lam");
  const std::string before = WriteRecordFile(path, {"zones", "values"});
  ASSERT_EQ(chmod(dir.path.c_str(), 0755), 0);
  ASSERT_EQ(chmod(path.c_str(), 0644), 0);
  const ChildResult r = RunInChild([&] {
    if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) std::_Exit(4);
    Open(path);
    const std::string first = ReadRecord(5);
    [[maybe_unused]] ssize_t n = write(1, first.data(), first.size());
    WriteRecord("new");
  });
  EXPECT_EQ(r.out, "zones");
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error F6421: WRITE(" + path + ")\r\n- writing to the file was refused\r\n");
  EXPECT_EQ(ReadFileBytes(path), before);
}

// A write by a user without the right to keep set-ID bits clears them
// (set-group-ID where the group may execute); the replaced file still has
// them, because its mode is set once its content is written.
TEST_F(Records, ReplacedFileKeepsItsSetIdBitsForAnOrdinaryUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to drop to another user";
  ASSERT_EQ(chown(dir.path.c_str(), 65534, 65534), 0);
  for (const mode_t mode : {02750u, 04755u, 06750u}) {
    const std::string path = dir.File("setid.lam");
    unlink(path.c_str());
    const ChildResult r = RunInChild([&] {
      if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) std::_Exit(4);
      const ino_t old = [&] {
        WriteRecordFile(path, {"old"});
        struct stat info = {};
        if (chmod(path.c_str(), mode) != 0 || stat(path.c_str(), &info) != 0) std::_Exit(5);
        return info.st_ino;
      }();
      WriteRecordFile(path, {"the new content"});
      struct stat info = {};
      if (stat(path.c_str(), &info) != 0 || info.st_ino == old) std::_Exit(6);  // replaced, not rewritten
      std::_Exit((info.st_mode & 07777) == mode ? 0 : 7);
    });
    EXPECT_EQ(r.exitStatus, 0) << std::oct << mode << " " << r.err;
  }
}

TEST_F(Records, TransfersOnUnitsThatCannotTakeThem) {
  const std::string text = dir.File("a.txt");
  WriteFileBytes(text, "x\n");
  const ChildResult notConnected = RunInChild([] { BeginRecordRead(42); });
  EXPECT_EQ(notConnected.exitStatus, 1);
  EXPECT_EQ(notConnected.err, "\r\nrun-time error F6424: READ()\r\n- unit 42 is not connected\r\n");
  const ChildResult textUnit = RunInChild([&] {
    ASSERT_EQ(OpenUnit(1, text, "", true), 0);
    BeginRecordWrite(1);
  });
  ExpectOneReport(textUnit, ReportHead(6424, "WRITE", text));
  EXPECT_EQ(ReadFileBytes(text), "x\n");
}

}  // namespace
