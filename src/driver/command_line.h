// The command line. A run takes no arguments; the only ones understood are
// --help and --version, which print and end the process before any file is
// touched. Anything else is wrong usage.
#pragma once

constexpr int kExitUsage = 2;

// Handles a command line with at least one argument and gives the exit status:
// 0 after --help or --version, 2 (one line on standard error) for anything else,
// 1 when standard output cannot be written.
int CommandLine(int argc, const char* const* argv);
