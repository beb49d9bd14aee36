// Console output: free-form lines, the two formatted lines, and the lazy CR LF
// that ends a line only when something else is written or the run ends.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "textio/console_sink.h"

// One item of a free-form line.
struct FreeItem {
  enum class Kind { Text, Integer, Real };
  Kind kind;
  std::string_view text;
  int64_t integer = 0;  // counts beyond the old capacity need more than 32 bits
  float real = 0.0f;
};

inline FreeItem TextItem(std::string_view text) { return {FreeItem::Kind::Text, text, 0, 0.0f}; }
inline FreeItem IntegerItem(int64_t value) { return {FreeItem::Kind::Integer, {}, value, 0.0f}; }
inline FreeItem RealItem(float value) { return {FreeItem::Kind::Real, {}, 0, value}; }

// Writes one finished record (control character first) to standard output,
// preceded by the owed CR LF; a line end is owed afterwards.
void WriteConsoleRecord(std::string_view record);

// A free-form line of texts, 32-bit integers and single-precision reals.
void WriteFreeForm(std::span<const FreeItem> items);
inline void WriteFreeForm(std::initializer_list<FreeItem> items) {
  WriteFreeForm(std::span<const FreeItem>(items.begin(), items.size()));
}

// The records a free-form line is laid out on, control characters first,
// without writing them.
std::vector<std::string> FreeFormRecords(std::span<const FreeItem> items);
inline std::vector<std::string> FreeFormRecords(std::initializer_list<FreeItem> items) {
  return FreeFormRecords(std::span<const FreeItem>(items.begin(), items.size()));
}

// Formatted line "(1X,'Calculate file is  ',A15)" with the 20-character working name.
void WriteCalculateFileLine(const char (&workingName)[20]);

// Formatted line "(' the LAM file is read out          ')".
void WriteLamReadOutLine();

// The texts of free-form numbers.
std::string IntegerText(int64_t value);
std::string RealText(float value);
