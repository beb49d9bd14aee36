// Ctrl-C ends every meshkit command the same way: one line "meshkit: COMMAND:
// interrupted" on standard error and exit status 130, at any moment of the
// command, including while a Python command's interpreter starts.
#pragma once

#include <string_view>

constexpr int kExitInterrupted = 130;

// From here on an interrupt ends the process with meshkit's line; a process
// started with interrupts ignored (a background job) keeps ignoring them.
void EndOnInterrupt();

// Names the command in the line from here on; called once, before any thread
// is started.
void NameInterruptedCommand(std::string_view command);

// Holds an interrupt back, pending, across execv into Python: the script lets
// it through once its own handler is set (python/meshkit/__main__.py).
void HoldInterruptForPython();
