// Console records: each one written after the line end that the one before it owes.
#include <string>

#include "textio/console_output.h"
#include "textio/console_sink.h"

void WriteConsoleRecord(std::string_view record) {
  if (record.empty()) record = " ";
  // Every record of the program begins with a blank: it starts a new line, so
  // the owed line end goes first, in the same write as the record.
  std::string bytes;
  bytes.reserve(record.size() + 2);
  if (Console().lineEndPending) bytes += "\r\n";
  bytes.append(record.substr(1));
  // The owed line end goes out with this write, so it is no longer owed even if
  // the write fails: a failed write ends the run inside WriteConsoleBytes, and
  // the ending must not try the full device a second time and report again.
  Console().lineEndPending = false;
  WriteConsoleBytes(bytes);
  Console().lineEndPending = true;
}
