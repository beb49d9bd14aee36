/*
 * Holds the console state and writes bytes to standard output, looping until all are out or a
 * write fails. Writers reach the state through Console(), which also registers the run-end step,
 * and FlushLineEnd pays an owed line end once, whether the normal stop or that step calls it
 * first.
 */
#include "textio/console_sink.h"

#include <cerrno>

#include "base/failure_numbers.h"
#include "base/os_calls.h"
#include "base/run_failure.h"

namespace {
ConsoleState consoleState;
}

ConsoleState& Console() {
  // A line end owed when the run ends is written by the ending, whichever way it ends.
  AtRunEnd(EndingStep::FlushConsole, [](bool) { FlushLineEnd(); });
  return consoleState;
}

void InitConsole() {
  consoleState.lineEndPending = false;
  consoleState.interactiveInput = OsIsTerminal(0);
  consoleState.shared = consoleState.interactiveInput && OsIsTerminal(1);
}

void WriteConsoleBytes(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = OsWrite(1, bytes.data(), bytes.size());
    if (n > 0) {
      // A write may take only part: 10 of 28 bytes leaves 18 for the next pass.
      bytes.remove_prefix(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && (errno == ENOSPC || errno == EDQUOT)) {
      RunTimeFailure('F', kFailDiskFull, FailedAction::Write, "CON", "no space left on the device");
    }
    if (n < 0 && (errno == EACCES || errno == EPERM || errno == EAGAIN)) {
      RunTimeFailure('F', kFailWriteRefused, FailedAction::Write, "CON", "write to the console refused");
    }
    return;  // any other shortfall is ignored
  }
}

void FlushLineEnd() {
  if (!consoleState.lineEndPending) return;
  // Cleared before the write: a failure there ends the run, and the ending calls this again.
  consoleState.lineEndPending = false;
  WriteConsoleBytes("\r\n");
}

void StopRunWithStatus(int status) {
  FlushLineEnd();
  WriteConsoleBytes("Stop - Program terminated.\r\n");
  EndRun(status, true);
}

void StopRun() { StopRunWithStatus(0); }
