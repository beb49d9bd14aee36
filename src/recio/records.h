// The record layer of segmented record files (recio/record_framing.h), on the
// units of the unit table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/run_failure.h"
#include "recio/record_framing.h"
#include "recio/shared_segments.h"
#include "recio/unit_buffer.h"
#include "recio/unit_table.h"

void BeginRecordRead(int16_t unitNumber);
// Fills byteCount bytes at address with the next bytes of the record.
void ReadItem(void* address, int64_t byteCount);
// ReadItem for an array of items of itemBytes bytes, with `visit` applied once
// to every whole item after its bytes are in place and before the return:
// most runs by the work threads as their pieces arrive (several at once, with
// the traps masked), the rest by the calling thread at the end. A run may also
// have been visited on bytes that were then read again; it is visited again
// on those. Without a visit, the plain ReadItem.
void ReadItem(void* address, int64_t byteCount, int64_t itemBytes, const ItemVisit& visit);
// Ends the transfer; the rest of the record is skipped.
void EndRecordRead();

void BeginRecordWrite(int16_t unitNumber);
void WriteItem(const void* address, int64_t byteCount);
void EndRecordWrite();

// Appends what a written unit still owes (marker if pending, end-of-file mark)
// and writes its buffer out. `action` names the caller in a failure report.
void FinishWrittenFile(UnitConnection& unit, FailedAction action);

// FinishWrittenFile without the report: false and the errno when a write
// fails, with the unit left so that FinishWrittenFile can try again.
bool TryFinishWrittenFile(UnitConnection& unit, int& error);

// Text-file units ("a.txt"): the next byte of the file. Refills bring up to
// 1024 bytes; a short refill that does not end in LF gets an LF added. The end
// of the file is failure 6501, a failed read 6500, both READ(name).
unsigned char ReadTextByte(int16_t unitNumber);

// A whole text file already in memory, read as a text unit reads its file.
struct TextInMemory {
  std::string_view bytes;
  std::string fileName;  // named in the end-of-file report
  size_t pos = 0;
};

// The next byte of `text` as ReadTextByte would give it from a file of these
// bytes: the last line gets its LF where a short refill would add one, and
// past the end comes failure 6501, READ(fileName).
unsigned char NextTextByte(TextInMemory& text);
