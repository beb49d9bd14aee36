// Text-file units: the configuration reader takes "a.txt" byte by byte.
#include <string>

#include "base/failure_numbers.h"
#include "recio/records.h"
#include "recio/unit_buffer.h"
#include "recio/unit_replacement.h"

unsigned char ReadTextByte(int16_t unitNumber) {
  UnitConnection* unit = FindUnit(unitNumber);
  if (unit == nullptr || unit->kind != UnitKind::Text) {
    RunTimeFailure('F', kFailNotRecordUnit, FailedAction::Read, unit == nullptr ? "" : unit->fileName,
                   "unit " + std::to_string(unitNumber) + " is not connected to a text file");
  }
  // A created text file owes nothing but is no longer being written.
  if (unit->writing) FinishWrittenFile(*unit, FailedAction::Read);
  // A unit that reads is never replaced: its folder need not stay open.
  if (!Replacing(*unit)) CloseFilePlace(unit->place);
  if (unit->bufferPos > unit->bufferLast) {
    const int32_t n = RefillUnitBuffer(*unit);
    if (n == 0) {
      RunTimeFailure('F', kFailEndOfFile, FailedAction::Read, unit->fileName,
                     "end of file: the text ended before the reading was done");
    }
    // A short refill is the end of the file; its last line ends here even when
    // the file lacks the LF. A refill of a full buffer cannot know, so a file of
    // exactly 1024 * k bytes gets no added LF.
    if (n < kUnitBufferSize && unit->buffer[n - 1] != '\n') {
      unit->buffer[n] = '\n';
      unit->bufferLast = n;
    }
  }
  return unit->buffer[unit->bufferPos++];
}
