// Free-form lines and the two formatted lines of the console dialogue.
//
// A free-form line lays its items out on records of at most 79 printed columns.
// Numbers are right-aligned in fields of 11 (integer) or 15 (real) columns, one
// column wider when the number follows another number; texts get no separator.
// The first character of every record is the control character: it is the
// statement's first blank or the separator blank of the number that opens a
// continued line, and it is never printed.
#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

#include "textio/console_output.h"

namespace {

constexpr int kLineColumns = 79;
constexpr int kIntegerField = 11;
constexpr int kRealField = 15;

// Layout state of one free-form statement.
struct FreeFormLayout {
  std::string record;
  int lineBudget = kLineColumns;  // printed columns still free on this line
  int pendingBlanks = 1;          // blanks owed before the next characters
  bool separator = false;         // the last item was a number
};

// Lays out the items and hands each record to `endRecord` as soon as it ends.
template <typename EndRecord>
void LayOutFreeForm(std::span<const FreeItem> items, EndRecord endRecord) {
  FreeFormLayout s;
  auto appendBlanks = [&s] {
    s.record.append(static_cast<size_t>(s.pendingBlanks), ' ');
    s.pendingBlanks = 0;
  };
  auto newRecord = [&s, &endRecord] {
    endRecord(s.record);
    s.record.clear();
    s.lineBudget = kLineColumns;
  };

  for (const FreeItem& item : items) {
    if (item.kind == FreeItem::Kind::Text) {
      std::string_view text = item.text;
      // A text that does not fit fills the line and goes on on the next one.
      while (static_cast<int>(text.size()) >= s.lineBudget) {
        appendBlanks();
        const size_t part = static_cast<size_t>(s.lineBudget);
        s.record.append(text.substr(0, part));
        text.remove_prefix(part);
        newRecord();
        s.pendingBlanks = 1;
      }
      if (!text.empty()) {
        appendBlanks();
        s.record.append(text);
        s.lineBudget -= static_cast<int>(text.size());
      }
      s.separator = false;
      continue;
    }

    const bool integer = item.kind == FreeItem::Kind::Integer;
    const std::string number = integer ? IntegerText(item.integer) : RealText(item.real);
    int width = integer ? kIntegerField : kRealField;
    // Only a 64-bit count of 10^11 or more is wider than its field; it then
    // takes as many columns as it has digits, so no digit is lost.
    width = std::max(width, static_cast<int>(number.size()));
    if (s.separator) width += 1;
    s.separator = true;
    s.pendingBlanks += width - static_cast<int>(number.size());
    // A field that does not fit moves to a new line whole, its blanks with it;
    // the first of them becomes the new record's control character.
    if (width >= s.lineBudget) newRecord();
    appendBlanks();
    s.record.append(number);
    s.lineBudget -= width;
  }
  endRecord(s.record);
}

}  // namespace

std::string IntegerText(int64_t value) {
  char digits[24];
  const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, end.ptr);
}

void WriteFreeForm(std::span<const FreeItem> items) {
  LayOutFreeForm(items, [](const std::string& record) { WriteConsoleRecord(record); });
}

std::vector<std::string> FreeFormRecords(std::span<const FreeItem> items) {
  std::vector<std::string> records;
  LayOutFreeForm(items, [&records](const std::string& record) { records.push_back(record); });
  return records;
}

// "(1X,'Calculate file is  ',A15)": the skipped position is the control
// character; A15 of a 20-character item takes its first 15 characters.
void WriteCalculateFileLine(const char (&workingName)[20]) {
  std::string record = " Calculate file is  ";
  record.append(workingName, 15);
  WriteConsoleRecord(record);
}

// "(' the LAM file is read out          ')": the literal's blank is the control
// character; the ten trailing blanks are printed.
void WriteLamReadOutLine() { WriteConsoleRecord(" the LAM file is read out          "); }
