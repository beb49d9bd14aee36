// The record layer of segmented record files (recio/record_framing.h), on the
// units of the unit table.
#pragma once

#include <cstdint>

#include "base/run_failure.h"
#include "recio/record_framing.h"
#include "recio/unit_buffer.h"
#include "recio/unit_table.h"

// Failure numbers of the record layer (those of reading and writing a unit's
// buffer are beside the buffer moves).
constexpr int kFailBadFraming = 6419;     // no file marker, or trailing byte differs from leading
constexpr int kFailNotRecordUnit = 6424;  // a transfer on a unit not connected to a file of its kind
constexpr int kFailEndOfFile = 6501;
constexpr int kFailRecordTooShort = 6508;

void BeginRecordRead(int16_t unitNumber);
// Fills byteCount bytes at address with the next bytes of the record.
void ReadItem(void* address, int64_t byteCount);
// Ends the transfer; the rest of the record is skipped.
void EndRecordRead();

void BeginRecordWrite(int16_t unitNumber);
void WriteItem(const void* address, int64_t byteCount);
void EndRecordWrite();

// Appends what a written unit still owes (marker if pending, end-of-file mark)
// and writes its buffer out. `statement` names the caller in a failure report.
void FinishWrittenFile(UnitConnection& unit, Statement statement);

// FinishWrittenFile without the report: false and the errno when a write
// fails, with the unit left so that FinishWrittenFile can try again.
bool TryFinishWrittenFile(UnitConnection& unit, int& error);

// Text-file units ("a.txt"): the next byte of the file. Refills bring up to
// 1024 bytes; a short refill that does not end in LF gets an LF added. The end
// of the file is failure 6501, a failed read 6500, both READ(name).
unsigned char ReadTextByte(int16_t unitNumber);
