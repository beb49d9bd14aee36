// Pseudo-terminals for tests that type at the program as a user would.
#pragma once

// Puts a terminal in the mode the tests type in: canonical, so that each read
// returns one typed line; no echo and no signal keys (byte 26 arrives as a
// byte); no CR or LF translation in either direction.
void SetTypedLineMode(int terminal);
