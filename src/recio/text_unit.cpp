// Text-file units: the configuration reader takes "a.txt" byte by byte.
#include <string>

#include "base/failure_numbers.h"
#include "recio/records.h"
#include "recio/unit_buffer.h"
#include "recio/unit_replacement.h"

namespace {

[[noreturn]] void TextEnded(const std::string& fileName) {
  RunTimeFailure('F', kFailEndOfFile, FailedAction::Read, fileName,
                 "end of file: the text ended before the reading was done");
}

// A refill that brings fewer than a full buffer is the end of the file; its
// last line ends there even when the file lacks the LF. A refill of a full
// buffer cannot know, so a file of exactly 1024 * k bytes gets no added LF.
bool LineEndAdded(size_t refilled, unsigned char last) {
  return refilled < static_cast<size_t>(kUnitBufferSize) && last != '\n';
}

}  // namespace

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
    if (n == 0) TextEnded(unit->fileName);
    if (LineEndAdded(static_cast<size_t>(n), unit->buffer[n - 1])) {
      unit->buffer[n] = '\n';
      unit->bufferLast = n;
    }
  }
  return unit->buffer[unit->bufferPos++];
}

unsigned char NextTextByte(TextInMemory& text) {
  const size_t size = text.bytes.size();
  if (text.pos < size) return static_cast<unsigned char>(text.bytes[text.pos++]);
  // The bytes of the last refill are those past the last full buffer.
  const size_t lastRefill = size % static_cast<size_t>(kUnitBufferSize);
  if (text.pos == size && lastRefill != 0 &&
      LineEndAdded(lastRefill, static_cast<unsigned char>(text.bytes.back()))) {
    ++text.pos;
    return '\n';
  }
  TextEnded(text.fileName);
}
