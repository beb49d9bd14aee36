#include "textio/console_input.h"
#include <cstdlib>
void ReadName(char (&)[20]) { std::abort(); }
void ReadLineNoItems() { std::abort(); }
void ResetConsoleInput() {}
