#include "textio/console_output.h"
#include <cstdlib>
void WriteFreeForm(std::span<const FreeItem>) { std::abort(); }
void WriteCalculateFileLine(const char (&)[20]) { std::abort(); }
void WriteLamReadOutLine() { std::abort(); }
std::string IntegerText(int32_t) { std::abort(); }
std::string RealText(float) { std::abort(); }
