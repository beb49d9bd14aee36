// Console line input. Standard input is read in blocks of at most 132 bytes into
// one line buffer that lives for the whole run. On a terminal one read returns
// one typed line with its line end, so a read statement consumes exactly one
// block and the buffer is empty again afterwards. From a file or a pipe a block
// may hold several lines or part of one, and bytes of later lines stay in the
// buffer for the next statement.
#include "textio/console_input.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "base/failure_numbers.h"
#include "base/os_calls.h"
#include "base/run_failure.h"
#include "textio/console_output.h"
#include "textio/console_sink.h"

namespace {

constexpr int kBlockBytes = 132;
constexpr char kLineFeed = 10;
constexpr char kCarriageReturn = 13;
constexpr char kEndOfFileMark = 26;  // what Ctrl-Z types on a console
constexpr int kNameLength = 20;

struct LineBuffer {
  char bytes[kBlockBytes];
  int position = 0;       // next unread byte
  int end = 0;            // end of the valid bytes
  bool lineOpen = false;  // the last block ended inside a line
};

LineBuffer input;

[[noreturn]] void ReadFailure(int number, std::string_view message) {
  RunTimeFailure('F', number, FailedAction::Read, "CON", message);
}

// Reads the next input block into the buffer, its first byte next.
void ReadBlock() {
  const bool interactive = Console().interactiveInput;
  int count = 0;
  bool endOfInput = false;
  // A terminal delivers one typed line per read. A file or a pipe is read until
  // the block holds a line end, is full, or the input ends: a pipe may deliver
  // a line in pieces, and each piece must not become a line of its own.
  for (;;) {
    const ssize_t n = OsRead(0, input.bytes + count, static_cast<size_t>(kBlockBytes - count));
    if (n < 0) {
      ReadFailure(kFailReadError, std::string("standard input could not be read: ") + std::strerror(errno));
    }
    if (n == 0) {
      endOfInput = true;
      break;
    }
    const char* piece = input.bytes + count;
    count += static_cast<int>(n);
    if (interactive || count == kBlockBytes) break;
    if (std::memchr(piece, kLineFeed, static_cast<size_t>(n)) != nullptr) break;
  }

  if (count == 0) {
    // Input that ends inside a line still gives that line; otherwise there is
    // no line to read.
    if (!input.lineOpen) ReadFailure(kFailEndOfFile, "end of console input where a line was expected");
    input.bytes[0] = kLineFeed;
    input.position = 0;
    input.end = 1;
    input.lineOpen = false;
    return;
  }

  const char last = input.bytes[count - 1];
  int end = count;
  // On a terminal a short block without a line end is a line ended by the end
  // of input; from a file or a pipe only the end of input itself ends the line.
  const bool addLineEnd =
      interactive ? count < kBlockBytes && last != kLineFeed : endOfInput && last != kLineFeed;
  if (addLineEnd) input.bytes[end++] = kLineFeed;
  if (interactive && count == kBlockBytes && last != kLineFeed) {
    ReadFailure(kFailTypedLineTooLong, "a typed line holds more than 132 bytes with its line end");
  }
  // Ctrl-Z typed alone on a line arrives as 26, CR, LF: the end of input.
  if (count > 2 && input.bytes[count - 3] == kEndOfFileMark) {
    ReadFailure(kFailEndOfFile, "end of console input (Ctrl-Z) where a line was expected");
  }
  input.position = 0;
  input.end = end;
  input.lineOpen = input.bytes[end - 1] != kLineFeed;
}

char NextByte() {
  if (input.position == input.end) ReadBlock();
  return input.bytes[input.position++];
}

// Ends a read statement: the rest of the current line is consumed.
void EndOfStatement() {
  if (Console().interactiveInput) {
    if (input.position == input.end) NextByte();
    input.position = input.end;  // a typed line is one block
    return;
  }
  while (NextByte() != kLineFeed) {
  }
}

// In the shared console state the answer is typed on a fresh line: the owed
// line end of the prompt is written before the read, and the user's Enter key
// ends the line afterwards.
void BeginStatement() {
  if (Console().shared) FlushLineEnd();
}

}  // namespace

void ReadName(char (&workingName)[20]) {
  BeginStatement();
  int stored = 0;
  while (stored < kNameLength) {
    const char c = NextByte();
    if (c == kCarriageReturn || c == kLineFeed) {
      --input.position;  // stays the next unread byte
      break;
    }
    workingName[stored++] = c;
  }
  for (; stored < kNameLength; ++stored) workingName[stored] = ' ';
  EndOfStatement();
}

void ReadLineNoItems() {
  BeginStatement();
  EndOfStatement();
}

void ResetConsoleInput() { input = LineBuffer{}; }
