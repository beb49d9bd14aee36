// Running pieces of the program many times in one fuzzing process. Every fault
// of the program ends the run (RunTimeFailure, StopRun); here the run-end hook
// brings control back instead, with the exit status the process would have had,
// and the state a fresh process would start with is restored between inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct RunOutcome {
  bool ended = false;     // the run ended (stop or failure) instead of returning
  int exitStatus = -1;    // the status the process would have exited with
  bool fromTrap = false;  // the ending came from the floating-point trap handler
  std::string out;        // what the run wrote to standard output
  std::string err;        // what the run wrote to standard error
};

// Runs `body` with the floating-point traps on, standard output and standard
// error captured, console input taken from `input` (through the OS seam, as
// descriptor 0, in pieces of at most `pieceSize` bytes; 0 means as much as
// asked for) and terminals reported as absent unless `interactive`. Afterwards
// every unit is closed, the traps are off and the console is reset.
RunOutcome RunCatchingEnd(const std::function<void()>& body, std::string_view input = {},
                          size_t pieceSize = 0, bool interactive = false);

// A fresh scratch folder for this process, made once and emptied on each call;
// its path, without a trailing slash.
const std::string& ScratchFolder();
void EmptyScratchFolder();

// Writes bytes to a file (whole, replacing it); aborts on failure.
void WriteWholeFile(const std::string& path, std::string_view bytes);

// Ends the fuzzing process with a message when an invariant does not hold.
void Require(bool condition, const char* what);

// True when `err` is one well-formed failure report of the program (or two,
// when the closing after the first failed too).
bool IsFailureReport(std::string_view err);
