// Segmented records: how a record is cut into segments framed by length bytes,
// how it is read back, and how a written file is finished.
#include "recio/records.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/failure_numbers.h"
#include "recio/shared_segments.h"
#include "recio/unit_buffer.h"
#include "recio/unit_replacement.h"

namespace {

constexpr int kNoSegment = -1;
// Items longer than this that are written past the buffer.
constexpr int64_t kLongWriteBytes = int64_t{1} << 15;

// One record transfer at a time, shared by all units.
struct RecordTransfer {
  UnitConnection* unit = nullptr;
  bool reading = false;
  // Reading: L of the open segment, kNoSegment before the first one.
  int lengthByte = kNoSegment;
  // Bytes still to move in the open segment. Writing: -1 while none is open.
  int32_t segmentRoom = 0;
  // Writing: file offset of the open segment's leading byte, so that it can be
  // corrected in the buffer or, once the buffer has gone out, in the file.
  int64_t leadOffset = 0;
};

RecordTransfer transfer;

UnitConnection& RecordUnit(int16_t unitNumber, FailedAction action) {
  UnitConnection* unit = FindUnit(unitNumber);
  if (unit == nullptr) {
    RunTimeFailure('F', kFailNotRecordUnit, action, "",
                   "unit " + std::to_string(unitNumber) + " is not connected");
  }
  if (unit->kind != UnitKind::Segmented) {
    RunTimeFailure('F', kFailNotRecordUnit, action, unit->fileName,
                   "the file is a text file, not a segmented record file");
  }
  return *unit;
}

RecordTransfer& ActiveTransfer(bool reading) {
  if (transfer.unit == nullptr || transfer.reading != reading) {
    RunTimeFailure('F', kFailNotRecordUnit, reading ? FailedAction::Read : FailedAction::Write, "",
                   "no record transfer has been begun");
  }
  return transfer;
}

// ---- Reading ----

[[noreturn]] void EndOfFile(const UnitConnection& unit) {
  RunTimeFailure('F', kFailEndOfFile, FailedAction::Read, unit.fileName,
                 "end of file: no more records in the file");
}

// True when every valid byte of the buffer has been used.
bool AtEndOfBuffer(UnitConnection& unit) { return unit.bufferPos > unit.bufferLast; }

void RefillOrEnd(UnitConnection& unit) {
  if (RefillUnitBuffer(unit) == 0) EndOfFile(unit);
}

// An item that still wants more than a buffer's worth is read in blocks.
void RefillForItem(UnitConnection& unit, int64_t wanted) {
  const int32_t n = wanted > kUnitBufferSize ? RefillUnitBlock(unit) : RefillUnitBuffer(unit);
  if (n == 0) EndOfFile(unit);
}

unsigned char NextByte(UnitConnection& unit) {
  if (AtEndOfBuffer(unit)) RefillOrEnd(unit);
  return ReadArea(unit)[unit.bufferPos++];
}

// Closes the open segment (its trailing byte must repeat its leading byte) and
// opens the next one. Gives true when the record has ended instead, which is
// allowed only while skipping: an item that still wants bytes never takes them
// from the next record.
bool NextReadSegment(RecordTransfer& t, bool skipping) {
  UnitConnection& unit = *t.unit;
  if (t.lengthByte != kNoSegment) {
    const int trailing = NextByte(unit);
    if (trailing != t.lengthByte) {
      RunTimeFailure('F', kFailBadFraming, FailedAction::Read, unit.fileName,
                     "a segment's trailing length byte " + std::to_string(trailing) +
                         " differs from its leading byte " + std::to_string(t.lengthByte));
    }
    if (trailing != kContinuation) {
      if (skipping) return true;
      RunTimeFailure('F', kFailRecordTooShort, FailedAction::Read, unit.fileName,
                     "record too short: the items read want more bytes than the record holds");
    }
  }
  const int leading = NextByte(unit);
  if (leading == kEndOfFileMark) EndOfFile(unit);
  t.lengthByte = leading;
  t.segmentRoom = SegmentDataBytes(leading);
  return false;
}

// ---- Writing ----

int32_t FreeBytes(const UnitConnection& unit) { return kUnitBufferSize - unit.bufferPos; }

void Put(UnitConnection& unit, unsigned char byte) {
  unit.buffer[unit.bufferPos++] = byte;
  unit.dirty = true;
}

// A length byte always fits after this: the buffer goes out with fewer than 2 free.
void MakeRoomForLengthByte(UnitConnection& unit) {
  if (FreeBytes(unit) < 2) WriteUnitBuffer(unit, FailedAction::Write);
}

// Every segment starts as a continuation; the final one is corrected at the end.
void OpenWriteSegment(RecordTransfer& t) {
  UnitConnection& unit = *t.unit;
  t.leadOffset = unit.filePos + unit.bufferPos;
  Put(unit, kContinuation);
  t.segmentRoom = kSegmentData;
}

// Whole segments framed at a time for a long item: about 2 MiB.
constexpr int64_t kBlockSteps = 16128;

// With the open segment full, a long item of a replacement (new content beside
// the file, put in its place only when the run succeeds) skips the buffer:
// its whole continuation segments are framed in blocks, the first after what
// the buffer holds, and written at once, leaving at least one byte of the
// item, and the segment that will end the record, to the buffer. The bytes of
// the file are the same; the last segment moved stays open, full, its
// leading byte 129 in the file.
void WriteWholeSegments(RecordTransfer& t, const unsigned char*& from, int64_t& left) {
  UnitConnection& unit = *t.unit;
  const int64_t steps = (left - 1) / kSegmentData;
  // Kept from one item to the next: a fresh block would be faulted in each time.
  static std::vector<unsigned char> block;
  const int64_t room = kUnitBufferSize + std::min(steps, kBlockSteps) * kSegmentStep;
  block.resize(static_cast<size_t>(std::max(static_cast<int64_t>(block.size()), room)));
  int64_t head = unit.bufferPos;
  std::memcpy(block.data(), unit.buffer, static_cast<size_t>(head));
  unit.bufferPos = 0;
  unit.dirty = false;
  for (int64_t done = 0; done < steps;) {
    const int64_t n = std::min(kBlockSteps, steps - done);
    for (int64_t i = 0; i < n; ++i) {
      unsigned char* step = block.data() + head + i * kSegmentStep;
      step[0] = kContinuation;
      step[1] = kContinuation;
      std::memcpy(step + 2, from + (done + i) * kSegmentData, kSegmentData);
    }
    WriteUnitBytes(unit, block.data(), head + n * kSegmentStep, FailedAction::Write);
    head = 0;
    done += n;
  }
  from += steps * kSegmentData;
  left -= steps * kSegmentData;
  t.leadOffset = unit.filePos - 1 - kSegmentData;
}

}  // namespace

void BeginRecordRead(int16_t unitNumber) {
  UnitConnection& unit = RecordUnit(unitNumber, FailedAction::Read);
  if (unit.writing) FinishWrittenFile(unit, FailedAction::Read);
  // A unit that reads never writes from the start of its file again, so it
  // will never be replaced: its folder need not stay open.
  if (!Replacing(unit)) CloseFilePlace(unit.place);
  if (unit.markerPending) {
    unit.markerPending = false;
    RefillOrEnd(unit);
    if (ReadArea(unit)[0] != kFileMarker) {
      RunTimeFailure('F', kFailBadFraming, FailedAction::Read, unit.fileName,
                     "the file does not begin with the file marker of a segmented record file");
    }
    unit.bufferPos = 1;
  }
  transfer = {&unit, true, kNoSegment, 0, 0};
}

namespace {

void ReadBytes(unsigned char* to, int64_t wanted, PieceItemWork* work) {
  RecordTransfer& t = ActiveTransfer(true);
  UnitConnection& unit = *t.unit;
  for (;;) {
    // A long item goes on past the buffer in the threads' pieces where it can.
    if (AtEndOfBuffer(unit) && t.lengthByte == kContinuation) {
      const int64_t moved = ReadSegmentsShared(unit, t.segmentRoom, to, wanted, work);
      if (moved > 0) t.segmentRoom = 0;
      to += moved;
      wanted -= moved;
    }
    if (AtEndOfBuffer(unit)) RefillForItem(unit, wanted);
    if (wanted == 0) return;
    if (t.segmentRoom == 0) NextReadSegment(t, false);
    const int64_t n = std::min<int64_t>(
        {wanted, t.segmentRoom, static_cast<int64_t>(unit.bufferLast) + 1 - unit.bufferPos});
    std::memcpy(to, ReadArea(unit) + unit.bufferPos, static_cast<size_t>(n));
    to += n;
    wanted -= n;
    unit.bufferPos += static_cast<int32_t>(n);
    t.segmentRoom -= static_cast<int32_t>(n);
  }
}

}  // namespace

void ReadItem(void* address, int64_t byteCount) {
  ReadBytes(static_cast<unsigned char*>(address), std::max<int64_t>(byteCount, 0), nullptr);
}

void ReadItem(void* address, int64_t byteCount, int64_t itemBytes, const ItemVisit& visit) {
  if (!visit) {
    ReadItem(address, byteCount);
    return;
  }
  PieceItemWork work{static_cast<unsigned char*>(address), itemBytes, &visit, {}};
  const int64_t wanted = std::max<int64_t>(byteCount, 0);
  ReadBytes(static_cast<unsigned char*>(address), wanted, &work);
  // The items between the pieces' runs, and before and after them.
  int64_t next = 0;
  for (const ItemRun& run : work.visited) {
    if (run.first > next) visit(next, run.first - next);
    next = run.first + run.count;
  }
  const int64_t items = wanted / itemBytes;
  if (items > next) visit(next, items - next);
}

void EndRecordRead() {
  RecordTransfer& t = ActiveTransfer(true);
  UnitConnection& unit = *t.unit;
  for (;;) {
    if (AtEndOfBuffer(unit)) RefillOrEnd(unit);
    if (t.segmentRoom == 0 && NextReadSegment(t, true)) break;
    const int32_t n = std::min(t.segmentRoom, unit.bufferLast + 1 - unit.bufferPos);
    unit.bufferPos += n;
    t.segmentRoom -= n;
  }
  transfer = {};
}

void BeginRecordWrite(int16_t unitNumber) {
  UnitConnection& unit = RecordUnit(unitNumber, FailedAction::Write);
  if (!unit.writing) {
    // Old content goes at the first write, from the next byte a read would
    // have taken; a unit just opened on an existing file empties it.
    const int64_t position = unit.filePos - (static_cast<int64_t>(unit.bufferLast) + 1) + unit.bufferPos;
    // An existing file gets its new content beside it, put in place whole at
    // the closing; only what cannot be replaced so is cut and written in place.
    if (!BeginReplacement(unit, position)) CutUnitFile(unit, position);
    unit.blockInUse = false;
    unit.bufferPos = 0;
    unit.writing = true;
  }
  unit.bufferLast = kUnitBufferSize - 1;
  if (unit.markerPending) {
    Put(unit, kFileMarker);
    unit.markerPending = false;
  }
  transfer = {&unit, false, kNoSegment, -1, 0};
}

void WriteItem(const void* address, int64_t byteCount) {
  RecordTransfer& t = ActiveTransfer(false);
  UnitConnection& unit = *t.unit;
  const unsigned char* from = static_cast<const unsigned char*>(address);
  int64_t left = std::max<int64_t>(byteCount, 0);
  for (;;) {
    if (t.segmentRoom == 0 && left > kLongWriteBytes && unit.replacing) WriteWholeSegments(t, from, left);
    MakeRoomForLengthByte(unit);
    if (t.segmentRoom < 0) OpenWriteSegment(t);
    if (left == 0) return;
    if (t.segmentRoom == 0) {
      Put(unit, kContinuation);
      t.segmentRoom = -1;
      continue;
    }
    const int64_t n = std::min<int64_t>({left, t.segmentRoom, FreeBytes(unit)});
    std::memcpy(unit.buffer + unit.bufferPos, from, static_cast<size_t>(n));
    unit.dirty = true;
    from += n;
    left -= n;
    unit.bufferPos += static_cast<int32_t>(n);
    t.segmentRoom -= static_cast<int32_t>(n);
  }
}

void EndRecordWrite() {
  RecordTransfer& t = ActiveTransfer(false);
  UnitConnection& unit = *t.unit;
  MakeRoomForLengthByte(unit);
  if (t.segmentRoom < 0) OpenWriteSegment(t);
  // The open segment is the final one: 0 to 128 bytes, never a continuation.
  const auto length = static_cast<unsigned char>(kSegmentData - t.segmentRoom);
  Put(unit, length);
  if (t.leadOffset >= unit.filePos) {
    unit.buffer[t.leadOffset - unit.filePos] = length;
  } else {
    RewriteUnitByte(unit, t.leadOffset, length);
  }
  transfer = {};
}

bool TryFinishWrittenFile(UnitConnection& unit, int& error) {
  // endMarkPut keeps a second call, after a failed write of this buffer, from
  // putting the mark twice.
  if (unit.kind == UnitKind::Segmented && !unit.endMarkPut) {
    if (unit.markerPending) {
      Put(unit, kFileMarker);
      unit.markerPending = false;
    }
    if (unit.bufferPos == kUnitBufferSize && !TryWriteUnitBuffer(unit, error)) return false;
    Put(unit, kEndOfFileMark);
    unit.endMarkPut = true;
  }
  if (!TryWriteUnitBuffer(unit, error)) return false;
  unit.endMarkPut = false;
  unit.bufferPos = 0;
  unit.bufferLast = -1;
  unit.writing = false;
  return true;
}

void FinishWrittenFile(UnitConnection& unit, FailedAction action) {
  int error = 0;
  if (!TryFinishWrittenFile(unit, error)) UnitWriteFailure(unit, action, error);
}
