// Standard output and standard error of meshkit, and its three exit statuses:
// 0 done, 1 bad input (or a file that cannot be read or written), 2 wrong usage.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

constexpr int kExitDone = 0;
constexpr int kExitBadInput = 1;
constexpr int kExitUsage = 2;

// Writes the text to standard output; a failed write ends with status 1.
void Print(std::string_view text);

// What a message says beside an element or node number: ParaView numbers
// them from 0, the program from 1.
constexpr const char* kCountingFromOne = "counting from 1; ParaView counts from 0";

// "meshkit: message" on standard error.
void PrintError(std::string_view message);

// Wrong usage: the message, a pointer to the help of `command` (empty for the
// top level), exit status 2.
[[noreturn]] void UsageError(std::string_view command, std::string_view message);

// Bad input: the message, exit status 1; or, where an ending is set, that
// ending instead (the Python module raises its error), which must not return.
[[noreturn]] void InputError(std::string_view message);
using InputEnding = void (*)(std::string_view message);
void SetInputEnding(InputEnding ending);

// The value laid out by a printf format for one double ("%.6g").
std::string Formatted(double value, const char* format);

// part / whole as a percentage with three decimals ("97.125%"), "-" for no whole.
std::string Percent(double part, double whole);

// Shortest text that reads back to the same value ("0.1", "1e+09", "nan").
std::string NumberText(float value);
std::string NumberText(double value);
