// How a run ends: the run-time failure that ends it from wherever a fault is
// found, and the ending that the normal stop goes through as well. The ending
// runs what the layers above registered (closing the units, writing the owed
// console line end, removing new files not in place) and exits; it never
// returns.
#pragma once

#include <string_view>

// The steps that upper layers register for the ending, in the order the
// ending runs them: the units are closed (written files kept or dropped), the
// owed console line end is written, and last, any new file that is still not
// in place is removed (after a failure inside the closing).
enum class EndingStep { CloseUnits, FlushConsole, DiscardReplacements };
constexpr int kEndingSteps = 3;

// `stopped`: the run reached its stop, and the files it wrote are kept.
using EndingCall = void (*)(bool stopped);

// Registers `call` for `step`, in place of any earlier one; the ending calls it
// whatever order the steps were registered in. A plain function pointer: the
// floating-point trap handler reaches the ending, and reads it there.
void AtRunEnd(EndingStep step, EndingCall call);

// Runs the registered steps and exits with `status`; `stopped` as above.
[[noreturn]] void EndRun(int status, bool stopped);

// What was being done when a failure arose; decides the text after the number.
enum class FailedAction {
  Open,    // ": OPEN(" file ")"
  Read,    // ": READ(" file ")"
  Write,   // ": WRITE(" file ")"
  Close,   // ": CLOSE(" file ")"
  Math,    // ": MATH\r\n- "
  Group,   // "\r\n- " (a fault in the configuration group, no file)
  Memory,  // "\r\n- " (no memory for the run's data, no file)
};

// Reports "run-time error <letter><number>..." on standard error and ends the
// run with exit status 1 (or, during the closing, with the status already chosen).
[[noreturn]] void RunTimeFailure(char letter, int number, FailedAction action, std::string_view fileName,
                                 std::string_view message);

// Ends the run with F6700 for an allocation that failed, wherever it was.
[[noreturn]] void NoMemoryFailure();

// The text that stands for the action in a failure report, after the number.
std::string_view ActionText(FailedAction action);

// Test hook for running many runs in one process (the fuzz targets): when set,
// the ending calls it, after the report and the closing, instead of exiting.
// The hook must not return: it throws or jumps back to the caller of the run.
// `fromTrap` says that the ending runs inside the floating-point trap handler,
// where no exception can be thrown; only a siglongjmp leaves from there.
// Before the hook is called the run-ending state is cleared, so that the next
// run starts as a fresh process would. Null (the default) exits the process.
using RunEndHook = void (*)(int exitStatus, bool fromTrap);
void SetRunEndHook(RunEndHook hook);
