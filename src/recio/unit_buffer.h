// The moves between a unit's 1024-byte buffer and its file, shared by the
// record layer and the text-file reader. The operating-system file position
// always equals the unit's filePos between these calls.
#pragma once

#include <cstdint>

#include "base/run_failure.h"
#include "recio/unit_table.h"

// Reads up to 1024 bytes at filePos into the buffer and gives the count (0 at
// the end of the file). A failed read ends the run with F6500 READ(name).
int32_t RefillUnitBuffer(UnitConnection& unit);

// The same with a block of up to kBlockReadSize bytes (ReadArea then points
// into the unit's block), for records long enough to fill many buffers.
int32_t RefillUnitBlock(UnitConnection& unit);

// Writes buffer[0, bufferPos) at filePos and empties the buffer. A failed
// write ends the run (F6421, F6422 or F6423) naming `action`.
void WriteUnitBuffer(UnitConnection& unit, FailedAction action);

// Writes `count` bytes at filePos, past the buffer (which must be empty), and
// moves filePos after them. A failed write ends the run as WriteUnitBuffer's.
void WriteUnitBytes(UnitConnection& unit, const unsigned char* bytes, int64_t count, FailedAction action);

// WriteUnitBuffer without the report: gives false and the errno (0 when the
// system wrote nothing and gave no reason) when the write fails; the bytes not
// written then wait at the front of the buffer for the next attempt.
bool TryWriteUnitBuffer(UnitConnection& unit, int& error);

// Removes every byte of the file from `offset` on and moves the file position
// there; the first write on a unit that was not writing starts this way.
void CutUnitFile(UnitConnection& unit, int64_t offset);

// Overwrites the one byte at `offset`, already written out, and returns to filePos.
void RewriteUnitByte(UnitConnection& unit, int64_t offset, unsigned char value);

// Ends the run with the failure of a write (or cut) that the system refused with
// `error` (0: it wrote nothing and gave no reason). The unit is marked, so that
// the closing does not report the same failure once more.
[[noreturn]] void UnitWriteFailure(UnitConnection& unit, FailedAction action, int error);
