// Standard output as the run's console: the console state that lives for the
// whole run (the owed line end, and whether a terminal is on both sides) and
// the raw writes of bytes, and the normal stop, which writes the stop line. The
// console output above it writes through here; the run's ending below it
// writes the owed line end through the step the console registers.
#pragma once

#include <string_view>

// Console state for the whole run.
struct ConsoleState {
  bool lineEndPending = false;
  bool shared = false;            // standard input and output are both terminals
  bool interactiveInput = false;  // standard input is a terminal
};
ConsoleState& Console();

// Tests once whether standard input is a terminal, and standard output too.
void InitConsole();

// Writes raw bytes to standard output at once. A full device ends the run with
// F6422 WRITE(CON), a refused write with F6421; any other shortfall is ignored.
void WriteConsoleBytes(std::string_view bytes);

// Writes the owed CR LF, if any, and clears it.
void FlushLineEnd();

// The normal end: owed line end, "Stop - Program terminated.\r\n", closing, exit 0.
[[noreturn]] void StopRun();

// The normal end with a chosen status; the driver's failure ending stops with 1.
[[noreturn]] void StopRunWithStatus(int status);
