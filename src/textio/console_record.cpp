// Console records and the lazy line end.
#include <cerrno>
#include <string>

#include "recio/os_calls.h"
#include "recio/run_failure.h"
#include "textio/console_output.h"

namespace {
ConsoleState consoleState;
}

ConsoleState& Console() { return consoleState; }

void InitConsole() {
  consoleState.lineEndPending = false;
  consoleState.interactiveInput = OsIsTerminal(0);
  consoleState.shared = consoleState.interactiveInput && OsIsTerminal(1);
}

void WriteConsoleBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = OsWrite(1, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) {
      RunTimeFailure('F', 6422, Statement::Write, "CON", "no space left on the device");
    }
    if (n < 0 && (errno == EACCES || errno == EPERM || errno == EAGAIN)) {
      RunTimeFailure('F', 6421, Statement::Write, "CON", "write to the console refused");
    }
    return;  // any other shortfall is ignored
  }
}

void WriteConsoleRecord(std::string_view record) {
  if (record.empty()) record = " ";
  // Every record of the program begins with a blank: it starts a new line, so
  // the owed line end goes first, in the same write as the record.
  std::string bytes;
  bytes.reserve(record.size() + 2);
  if (consoleState.lineEndPending) bytes += "\r\n";
  bytes.append(record.substr(1));
  // The owed line end goes out with this write, so it is no longer owed even if
  // the write fails: a failed write ends the run inside WriteConsoleBytes, and
  // the ending must not try the full device a second time and report again.
  consoleState.lineEndPending = false;
  WriteConsoleBytes(bytes);
  consoleState.lineEndPending = true;
}

void FlushLineEnd() {
  if (!consoleState.lineEndPending) return;
  consoleState.lineEndPending = false;
  WriteConsoleBytes("\r\n");
}
