// Text as meshkit's Python half wrote it, for the commands that keep its
// wording: a command line's words come in as bytes, and bytes that are not
// UTF-8 stand for the code points U+DC80 to U+DCFF (Python's surrogateescape).
#pragma once

#include <string>
#include <string_view>

// Python's repr of a string: quoted, with backslash escapes for the quote,
// the backslash, controls and what Python does not print as it is.
std::string PythonRepr(std::string_view text);

// Text for standard error as Python writes it there: bytes that are not
// UTF-8 as \udcXX.
std::string PythonErrorText(std::string_view text);
