#include "textio/config_reader.h"

#include <algorithm>
#include <span>
#include <string>

#include "base/failure_numbers.h"
#include "base/run_failure.h"
#include "recio/records.h"
#include "recio/unit_table.h"
#include "textio/number_conversion.h"

namespace {

constexpr size_t kMaxNameLength = 32;
constexpr const char* kGroupName = "MESH";

// One variable of the group: its name, its storage and its element count.
// KZON is the only integer; the nine box arrays are reals.
struct GroupVariable {
  const char* name;
  int32_t* integer;
  float* reals;
  int elements;
};

// The elements an assignment fills, 0-based, in storage order.
struct ElementList {
  int first;
  int count;
  int stride;
};

// Reader state that lasts for the whole group.
struct GroupReader {
  const ByteSource& source;
  std::string_view fileName;
  // Bytes to be read again before the source's next ones; the next one is last.
  std::string reread;
  // What ended the most recent value: ' ', ',', '=' or '/' (or the byte after a
  // closing quote). A comma at the start, so that a comma there is a null value.
  unsigned char lastSeparator = ',';
  // Copies of the current value text still owed.
  int32_t repeatCount = 0;
  std::string valueText;
  // The bytes the most recent scanned value took, from its first character
  // through its separator exactly as they stood in the text (a run of line
  // ends whole), so that a rejected value is read again byte for byte.
  std::string valueBytes;
  // A rejected value's bytes wait to be read again as the next assignment.
  bool rejected = false;
};

bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
bool IsNameByte(unsigned char b) { return IsLetter(b) || IsDigit(b) || b == '_'; }
bool IsLineByte(unsigned char b) { return b == '\r' || b == '\n'; }
bool IsWhite(unsigned char b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }
// Blanks and tabs, where a CR counts as a blank too.
bool IsBlankOrTab(unsigned char b) { return b == ' ' || b == '\t' || b == '\r'; }
unsigned char Upper(unsigned char b) { return (b >= 'a' && b <= 'z') ? b - 'a' + 'A' : b; }

unsigned char NextByte(GroupReader& r) {
  if (r.reread.empty()) return r.source();
  const unsigned char b = static_cast<unsigned char>(r.reread.back());
  r.reread.pop_back();
  return b;
}

void ReadAgain(GroupReader& r, std::string_view bytes) { r.reread.append(bytes.rbegin(), bytes.rend()); }

// A value's text as a message shows it: long texts are cut.
std::string Shown(std::string_view text) {
  constexpr size_t kShownLength = 40;
  if (text.size() <= kShownLength) return std::string(text);
  return std::string(text.substr(0, kShownLength)) + "...";
}

[[noreturn]] void ReadFailure(const GroupReader& r, int number, const std::string& message) {
  RunTimeFailure('F', number, FailedAction::Read, r.fileName, message);
}

[[noreturn]] void GroupFailure(int number, const std::string& message) {
  RunTimeFailure('F', number, FailedAction::Group, "", message);
}

// Ends the run where a number's text lies beyond the range of its kind, naming
// it as `what`; gives whether the text converted (false: a soft rejection).
bool Accepted(const GroupReader& r, Conversion status, std::string_view text, std::string_view what) {
  const auto fail = [&](int number, const char* why) {
    ReadFailure(r, number, std::string(what) + " " + Shown(text) + why);
  };
  switch (status) {
    case Conversion::Done: return true;
    case Conversion::NotANumber: return false;
    case Conversion::IntegerRange: fail(kFailIntegerRange, " does not fit in 32 bits"); break;
    case Conversion::SecondHash: fail(kFailSecondHash, " has a second '#'"); break;
    case Conversion::RadixBase: fail(kFailRadixBase, " has a base outside 2 to 36"); break;
    case Conversion::DoubleRange: fail(kFailDoubleRange, " is beyond the double-precision range"); break;
    case Conversion::SingleRange: fail(kFailSingleRange, " is beyond the single-precision range"); break;
  }
  return false;
}

// What one byte does to the scan of a value.
enum class ScanStep {
  Take,  // the byte is part of the value (or opens a quoted or bracketed one)
  Skip,  // passed over: a leading blank, a comma joining a blank, a repeat mark
  End,   // ends the value, as its separator
};

// A run of line ends, from its first byte `b`, is one blank; the byte after it
// is kept for the next read.
ScanStep ScanLineEnds(GroupReader& r, unsigned char b) {
  std::string run(1, static_cast<char>(b));
  unsigned char after = NextByte(r);
  while (IsLineByte(after)) {
    run += static_cast<char>(after);
    after = NextByte(r);
  }
  r.reread.push_back(static_cast<char>(after));
  if (r.valueText.empty() && r.repeatCount == 0) return ScanStep::Skip;
  r.lastSeparator = ' ';
  r.valueBytes += run;
  return ScanStep::End;
}

// "N*": the value that follows stands for N values.
void ScanRepeatMark(GroupReader& r) {
  if (r.repeatCount > 0)
    ReadFailure(r, kFailRepeatOwed, "a second '*' while copies of a value are still owed");
  const Converted<int32_t> repeat = ConvertInteger(r.valueText);
  const int32_t count = repeat.value;
  if (!Accepted(r, repeat.status, r.valueText, "repeat count") || count <= 0) {
    ReadFailure(r, kFailRepeatCount, "repeat count '" + Shown(r.valueText) + "' is not a positive integer");
  }
  r.repeatCount = count - 1;
  r.valueText.clear();
  r.valueBytes.clear();
}

// The separators and the repeat mark.
ScanStep ScanSeparator(GroupReader& r, unsigned char b) {
  switch (b) {
    case ' ':
    case '\t':
      if (r.valueText.empty() && r.repeatCount == 0) return ScanStep::Skip;
      r.lastSeparator = ' ';
      break;
    case '=': r.lastSeparator = '='; break;
    case ',':
      // A comma after a blank-ended value joins that blank: "1.0 , 3.0" is
      // two values, not three.
      if (r.valueText.empty() && r.lastSeparator == ' ' && r.repeatCount == 0) {
        r.lastSeparator = ',';
        return ScanStep::Skip;
      }
      r.lastSeparator = ',';
      break;
    case '/':
    case '&':
    case '$': r.lastSeparator = '/'; break;
    case '*': ScanRepeatMark(r); return ScanStep::Skip;
    default: return ScanStep::Take;
  }
  r.valueBytes += static_cast<char>(b);
  return ScanStep::End;
}

// A quoted value opened by `mark`, kept whole (marks included) so that it is
// rejected as a number and can be read again from its first mark.
void ScanQuoted(GroupReader& r, unsigned char mark) {
  std::string& text = r.valueText;
  text += static_cast<char>(mark);
  for (;;) {
    const unsigned char q = NextByte(r);
    text += static_cast<char>(q);
    if (q != mark) continue;
    const unsigned char after = NextByte(r);
    if (after == mark) {
      text += static_cast<char>(after);
      continue;
    }
    if (IsWhite(after)) {
      r.lastSeparator = ' ';
    } else if (after == '&' || after == '$') {
      r.lastSeparator = '/';
    } else {
      r.lastSeparator = after;
    }
    r.valueBytes = text;
    r.valueBytes += static_cast<char>(after);
    return;
  }
}

// A value in parentheses, rejected like a quoted one. Its blanks are left out
// of the text but kept in its bytes; the ")" ends it.
void ScanParenthesised(GroupReader& r) {
  r.valueText += '(';
  r.valueBytes += '(';
  unsigned char p = 0;
  while (p != ')') {
    p = NextByte(r);
    r.valueBytes += static_cast<char>(p);
    if (p != ' ' && p != '\t') r.valueText += static_cast<char>(p);
  }
  r.lastSeparator = ' ';
}

// Scans one value into r.valueText, its bytes into r.valueBytes, and sets the
// last separator.
void ScanValue(GroupReader& r) {
  r.valueText.clear();
  r.valueBytes.clear();
  for (;;) {
    const unsigned char b = NextByte(r);
    const ScanStep step = IsLineByte(b) ? ScanLineEnds(r, b) : ScanSeparator(r, b);
    if (step == ScanStep::Skip) continue;
    if (step == ScanStep::End) return;
    if ((b == '\'' || b == '"') && r.valueText.empty()) {
      ScanQuoted(r, b);
      return;
    }
    if (b == '(' && r.valueText.empty()) {
      ScanParenthesised(r);
      return;
    }
    r.valueText += static_cast<char>(b);
    r.valueBytes += static_cast<char>(b);
  }
}

// Reads values into the elements of `list`. A null value leaves its element
// unchanged; a "/" ends the list with the rest unchanged.
void ReadValues(GroupReader& r, const GroupVariable& variable, ElementList list) {
  for (int k = 0; k < list.count; ++k) {
    if (r.lastSeparator == '/' && r.repeatCount == 0) return;
    const int element = list.first + k * list.stride;
    bool scanned = false;
    if (r.repeatCount > 0) {
      --r.repeatCount;
    } else {
      ScanValue(r);
      scanned = true;
    }
    if (r.valueText.empty()) continue;  // a null value, also when repeated

    const std::string what = std::string(variable.name) + " value";
    if (variable.integer != nullptr) {
      // A rejected integer is passed over and reading goes on after it.
      const Converted<int32_t> integer = ConvertInteger(r.valueText);
      if (Accepted(r, integer.status, r.valueText, what)) *variable.integer = integer.value;
      continue;
    }
    const Converted<float> real = ConvertReal(r.valueText);
    if (Accepted(r, real.status, r.valueText, what)) {
      variable.reals[element] = real.value;
      continue;
    }
    // A rejected real ends the list; its bytes are read again, exactly as they
    // stood, as the start of the next assignment, which is how "XMIN=1,2
    // XMAX=3" reaches XMAX. A repeated copy was not read here, so nothing is
    // read again for it.
    if (scanned) {
      ReadAgain(r, r.valueBytes);
      r.rejected = true;
    }
    return;
  }
}

// Reads a subscript after "(": one element k (filling k to 20), or a section
// lower:upper[:stride]. The byte after the last number is taken unexamined.
ElementList ReadSubscript(GroupReader& r, const GroupVariable& variable) {
  int64_t numbers[3] = {0, 0, 1};
  int given = 0;
  for (;;) {
    unsigned char b = NextByte(r);
    if (!IsDigit(b)) {
      GroupFailure(kFailSubscriptDigit,
                   std::string("a subscript of ") + variable.name + " does not begin with a digit");
    }
    int64_t number = 0;
    while (IsDigit(b)) {
      number = std::min(number * 10 + (b - '0'), kNumberCap);
      b = NextByte(r);
    }
    numbers[given++] = number;
    if (b != ':' || given == 3) break;
  }
  const std::string name = variable.name;
  const int64_t last = variable.elements;
  if (given == 1) {
    if (numbers[0] < 1 || numbers[0] > last) {
      GroupFailure(kFailSubscriptRange,
                   "subscript " + std::to_string(numbers[0]) + " of " + name + " is outside 1 to 20");
    }
    const int first = static_cast<int>(numbers[0]) - 1;
    return {first, variable.elements - first, 1};
  }
  const int64_t lower = numbers[0];
  const int64_t upper = numbers[1];
  const int64_t stride = numbers[2];
  const std::string section =
      std::to_string(lower) + ":" + std::to_string(upper) + ":" + std::to_string(stride);
  if (stride == 0) {
    GroupFailure(kFailSubscriptRange, "section " + section + " of " + name + " has stride 0");
  }
  if (upper < lower) {
    GroupFailure(kFailSubscriptRange, "section " + section + " of " + name + " names no element");
  }
  if (lower < 1 || upper > last) {
    GroupFailure(kFailSubscriptRange, "section " + section + " of " + name + " reaches outside 1 to 20");
  }
  return {static_cast<int>(lower) - 1, static_cast<int>((upper - lower) / stride + 1),
          static_cast<int>(stride)};
}

// Reads one assignment that begins with byte c. Returns false when the name
// ends the group ('&END', '$END', or "&" or "$" alone).
bool ReadAssignment(GroupReader& r, unsigned char c, std::span<const GroupVariable> variables) {
  std::string name(1, static_cast<char>(Upper(c)));
  unsigned char next = NextByte(r);
  while (IsNameByte(next) && name.size() < kMaxNameLength) {
    name += static_cast<char>(Upper(next));
    next = NextByte(r);
  }
  if (name[0] == '&' || name[0] == '$') return false;

  const GroupVariable* variable = nullptr;
  for (const GroupVariable& v : variables) {
    if (name == v.name) variable = &v;
  }
  if (variable == nullptr) {
    GroupFailure(kFailUnknownName, "'" + name + "' is not a variable of the group " + kGroupName);
  }

  ElementList list{0, variable->elements, 1};
  if (next == '(' && variable->elements > 1) {
    list = ReadSubscript(r, *variable);
    next = NextByte(r);
  }
  while (IsBlankOrTab(next)) next = NextByte(r);
  // `next` stands in the place of "=" and is taken without being examined,
  // whatever it is: an LF here is the "=" as much as "=" itself.
  ReadValues(r, *variable, list);
  return true;
}

// Passes over everything before the group: text, and other groups up to the
// next "&" or "$".
void FindGroup(GroupReader& r) {
  unsigned char b = NextByte(r);
  while (IsWhite(b)) b = NextByte(r);
  // b is the group marker, whatever it is.
  for (;;) {
    std::string name;
    while (name.size() < kMaxNameLength) {
      b = NextByte(r);
      if (IsWhite(b)) break;
      name += static_cast<char>(Upper(b));
    }
    if (name == kGroupName) return;
    do {
      b = NextByte(r);
    } while (b != '&' && b != '$');
  }
}

void ReadGroupBody(GroupReader& r, std::span<const GroupVariable> variables) {
  unsigned char c = ' ';
  bool slash = false;
  for (;;) {
    // A "/" outside a value ends the group at the next line end or at the
    // next byte that is not blank.
    while (IsWhite(c) || c == '/') {
      if (c == '/') {
        slash = true;
      } else if (c == '\n' && slash) {
        return;
      }
      c = NextByte(r);
    }
    if (slash) return;
    if (!ReadAssignment(r, c, variables)) return;
    // A rejected value is the start of the next assignment even when a "/"
    // ended it: the bytes read again mean what they would mean read fresh.
    if (r.rejected) {
      r.rejected = false;
    } else if (r.lastSeparator == '/') {
      return;
    }
    c = NextByte(r);
    if (c == ',') c = NextByte(r);
    slash = false;
  }
}

}  // namespace

void ReadMeshGroupFrom(const ByteSource& source, std::string_view fileName, BoxTable& boxes) {
  const GroupVariable variables[] = {
      {"KZON", &boxes.KZON, nullptr, 1},        {"XMIN", nullptr, boxes.XMIN, kMaxBoxes},
      {"XMAX", nullptr, boxes.XMAX, kMaxBoxes}, {"YMIN", nullptr, boxes.YMIN, kMaxBoxes},
      {"YMAX", nullptr, boxes.YMAX, kMaxBoxes}, {"ZMIN", nullptr, boxes.ZMIN, kMaxBoxes},
      {"ZMAX", nullptr, boxes.ZMAX, kMaxBoxes}, {"DX", nullptr, boxes.DX, kMaxBoxes},
      {"DY", nullptr, boxes.DY, kMaxBoxes},     {"DZ", nullptr, boxes.DZ, kMaxBoxes},
  };
  GroupReader reader{source, fileName, {}, ',', 0, {}, {}, false};
  FindGroup(reader);
  ReadGroupBody(reader, variables);
  // The table has 20 boxes; a larger count would name boxes that do not exist.
  // A count below 0 counts no boxes and cannot be meant; 0 is a run that only
  // reports volumes, every target element keeping its starting zone.
  if (boxes.KZON > kMaxBoxes) {
    GroupFailure(kFailBoxCount,
                 "KZON is " + std::to_string(boxes.KZON) + ", more than the 20 boxes of the table");
  }
  if (boxes.KZON < 0) {
    GroupFailure(kFailBoxCount, "KZON is " + std::to_string(boxes.KZON) + ", below 0 boxes");
  }
}

void ReadMeshGroup(int16_t unit, BoxTable& boxes) {
  const UnitConnection* connection = FindUnit(unit);
  const std::string fileName = connection != nullptr ? connection->fileName : "a.txt";
  ReadMeshGroupFrom([unit] { return ReadTextByte(unit); }, fileName, boxes);
}
