/*
 * Writes text straight to file descriptors 1 and 2 and turns failures into exit statuses. Print,
 * UsageError and InputError all report through PrintError, which ignores the result of its own
 * write, so a broken standard error cannot start a loop of reports. The number helpers share no
 * state.
 */
#include "tool_output.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/os_calls.h"

namespace {

InputEnding inputEnding = nullptr;

template <typename T>
std::string ShortestText(T value) {
  char text[64];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace

void Print(std::string_view text) {
  if (!OsWriteAll(1, text)) {
    // Taken before PrintError, whose own write may change errno.
    const std::string reason = std::strerror(errno);
    PrintError("cannot write to standard output: " + reason);
    std::exit(kExitBadInput);
  }
}

void PrintError(std::string_view message) {
  std::string line = "meshkit: ";
  line += message;
  line += '\n';
  OsWriteAll(2, line);
}

void UsageError(std::string_view command, std::string_view message) {
  PrintError(message);
  std::string hint = "Try 'meshkit ";
  if (!command.empty()) {
    hint += command;
    hint += ' ';
  }
  hint += "--help'.\n";
  OsWriteAll(2, hint);
  std::exit(kExitUsage);
}

void SetInputEnding(InputEnding ending) { inputEnding = ending; }

void InputError(std::string_view message) {
  // If the ending did return, the message and the exit below would still follow.
  if (inputEnding != nullptr) inputEnding(message);
  PrintError(message);
  std::exit(kExitBadInput);
}

std::string Formatted(double value, const char* format) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

std::string Percent(double part, double whole) {
  // A whole that is zero, negative or NaN gives "-"; 1 of 8 gives "12.500%".
  return whole > 0.0 ? Formatted(100.0 * part / whole, "%.3f") + "%" : "-";
}

std::string NumberText(float value) { return ShortestText(value); }
std::string NumberText(double value) { return ShortestText(value); }
