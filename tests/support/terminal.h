// Pseudo-terminals for tests that type at the program as a user would.
#pragma once

#include <sys/types.h>

#include <string>

// Puts a terminal in the mode the tests type in: canonical, so that each read
// returns one typed line; no echo and no signal keys (byte 26 arrives as a
// byte); no CR or LF translation in either direction.
void SetTypedLineMode(int terminal);

// Starts the program in `dir` in a session of its own with the terminal
// `slave` as its standard input and output; with `controlling`, the terminal
// is the session's controlling terminal, so that its interrupt key signals the
// program. Gives the child's process id; the caller closes `slave`.
pid_t StartProgramAtTerminal(int master, int slave, const std::string& dir, bool controlling);
