// Console line input: base names and the closing line, read from standard input
// in blocks of at most 132 bytes.
#pragma once

// Reads one line by the format "( A )": its first 20 characters, blank-filled.
void ReadName(char (&workingName)[20]);

// Reads one line with no items; its content is ignored.
void ReadLineNoItems();

// Forgets buffered input (tests only).
void ResetConsoleInput();
