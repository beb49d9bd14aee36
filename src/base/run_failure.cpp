#include "base/run_failure.h"

#include <cstdlib>
#include <string>

#include "base/failure_numbers.h"
#include "base/os_calls.h"

namespace {

// Run-ending state: the status chosen by the ending, and whether the closing of
// the units has begun (a failure after that starts no second ending).
struct RunEnding {
  int exitStatus = 0;
  bool ending = false;
  bool fromTrap = false;  // the failure is a floating-point trap, reported from its handler
};

RunEnding runEnding;
RunEndHook runEndHook = nullptr;
EndingCall endingCalls[kEndingSteps] = {};

void RunStep(EndingStep step, bool stopped) {
  const EndingCall call = endingCalls[static_cast<int>(step)];
  if (call != nullptr) call(stopped);
}

[[noreturn]] void Exit(int status) {
  // A failure inside the closing leaves no new file half-way to its place.
  RunStep(EndingStep::DiscardReplacements, false);
  if (runEndHook != nullptr) {
    const bool fromTrap = runEnding.fromTrap;
    runEnding = RunEnding{};
    runEndHook(status, fromTrap);
  }
  std::exit(status);
}

// Standard error is written piece by piece, unbuffered; a failure to write
// the report has nowhere left to be reported.
void WriteError(std::string_view text) { OsWriteAll(2, text); }

bool NamesFile(FailedAction action) {
  return action == FailedAction::Open || action == FailedAction::Read || action == FailedAction::Write ||
         action == FailedAction::Close;
}

}  // namespace

void AtRunEnd(EndingStep step, EndingCall call) { endingCalls[static_cast<int>(step)] = call; }

void EndRun(int status, bool stopped) {
  runEnding.exitStatus = status;
  runEnding.ending = true;
  RunStep(EndingStep::CloseUnits, stopped);
  RunStep(EndingStep::FlushConsole, stopped);
  Exit(runEnding.exitStatus);
}

std::string_view ActionText(FailedAction action) {
  switch (action) {
    case FailedAction::Open: return ": OPEN(";
    case FailedAction::Read: return ": READ(";
    case FailedAction::Write: return ": WRITE(";
    case FailedAction::Close: return ": CLOSE(";
    case FailedAction::Math: return ": MATH\r\n- ";
    case FailedAction::Group:
    case FailedAction::Memory: return "\r\n- ";
  }
  return "";
}

void RunTimeFailure(char letter, int number, FailedAction action, std::string_view fileName,
                    std::string_view message) {
  WriteError("\r\n");
  WriteError("run-time error ");
  WriteError(std::string_view(&letter, 1));
  WriteError(std::to_string(number));
  WriteError(ActionText(action));
  if (NamesFile(action)) {
    WriteError(fileName);
    WriteError(message.empty() ? ")\r\n" : ")\r\n- ");
  }
  WriteError(message);
  WriteError("\r\n");
  if (letter == 'M') runEnding.fromTrap = true;
  // A failure while the units are being closed starts no second ending: the
  // closing stops there. Even after a normal stop the run has then failed (a
  // written file may be incomplete), so the status is 1, for scripts to see.
  if (runEnding.ending) Exit(1);
  EndRun(1, false);
}

void NoMemoryFailure() {
  RunTimeFailure('F', kFailNoMemory, FailedAction::Memory, "", "not enough memory for the run");
}

void SetRunEndHook(RunEndHook hook) { runEndHook = hook; }
