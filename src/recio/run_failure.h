// How a run ends: the normal stop, and the run-time failure that ends it from
// wherever a fault is found. Both close every unit, settle the console line end
// and exit; neither returns.
#pragma once

#include <string_view>

// What was being done when a failure arose; decides the text after the number.
enum class Statement {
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
[[noreturn]] void RunTimeFailure(char letter, int number, Statement statement, std::string_view fileName,
                                 std::string_view message);

// Ends the run with F6700 for an allocation that failed, wherever it was.
[[noreturn]] void NoMemoryFailure();

// The normal end: owed line end, "Stop - Program terminated.\r\n", closing, exit 0.
[[noreturn]] void StopRun();

// The normal end with a chosen status; the driver's failure ending stops with 1.
[[noreturn]] void StopRunWithStatus(int status);

// The raw report bytes of a failure, as written to standard error.
std::string_view StatementText(Statement statement);

// Test hook for running many runs in one process (the fuzz targets): when set,
// the ending calls it, after the report and the closing, instead of exiting.
// The hook must not return: it throws or jumps back to the caller of the run.
// `fromTrap` says that the ending runs inside the floating-point trap handler,
// where no exception can be thrown; only a siglongjmp leaves from there.
// Before the hook is called the run-ending state is cleared, so that the next
// run starts as a fresh process would. Null (the default) exits the process.
using RunEndHook = void (*)(int exitStatus, bool fromTrap);
void SetRunEndHook(RunEndHook hook);
