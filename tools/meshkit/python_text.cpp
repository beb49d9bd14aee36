#include "python_text.h"

#include <cstdint>
#include <utility>

namespace {

// The code point of the UTF-8 sequence at `at` and its length, or length 0
// where the byte there begins none (Python's strict decoder).
std::pair<char32_t, size_t> CodePointAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;
  char32_t point = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, point = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, point = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, point = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {0, 0};
  }
  for (size_t i = 1; i < length; ++i) {
    const unsigned b = byte(at + i);
    if (b < (i == 1 ? low : 0x80) || b > (i == 1 ? high : 0xBF)) return {0, 0};
    point = (point << 6) | (b & 0x3F);
  }
  return {point, length};
}

std::string Hex(unsigned value, int digits) {
  static const char kHex[] = "0123456789abcdef";
  std::string text(static_cast<size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kHex[value & 15];
  return text;
}

// Python's str.isprintable, for the code points a command line may hold:
// not the controls, the separators other than the space, the formatting
// characters most in use, surrogates and private use.
bool Printable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0xA0) || c == 0xAD) return false;
  if (c == 0x1680 || (c >= 0x2000 && c <= 0x200F) || (c >= 0x2028 && c <= 0x202F)) return false;
  if ((c >= 0x205F && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0x3000 || c == 0xFEFF)
    return false;
  if ((c >= 0xD800 && c <= 0xF8FF) || (c >= 0xFFF9 && c <= 0xFFFB) || c == 0xFFFE || c == 0xFFFF)
    return false;
  return c < 0xF0000;
}

}  // namespace

// Python's repr of a string that came from the command line: undecodable
// bytes stand for the surrogates U+DC80 to U+DCFF.
std::string PythonRepr(std::string_view text) {
  const bool doubleQuote =
      text.find('\'') != std::string_view::npos && text.find('"') == std::string_view::npos;
  const char quote = doubleQuote ? '"' : '\'';
  std::string out(1, quote);
  for (size_t at = 0; at < text.size();) {
    const auto [point, length] = CodePointAt(text, at);
    if (length == 0) {
      out += "\\udc" + Hex(static_cast<unsigned char>(text[at]), 2);
      ++at;
      continue;
    }
    if (point == static_cast<char32_t>(quote) || point == '\\') {
      out += '\\';
      out += static_cast<char>(point);
    } else if (point == '\t') {
      out += "\\t";
    } else if (point == '\n') {
      out += "\\n";
    } else if (point == '\r') {
      out += "\\r";
    } else if (Printable(point)) {
      out.append(text, at, length);
    } else if (point <= 0xFF) {
      out += "\\x" + Hex(point, 2);
    } else if (point <= 0xFFFF) {
      out += "\\u" + Hex(point, 4);
    } else {
      out += "\\U" + Hex(point, 8);
    }
    at += length;
  }
  return out + quote;
}

std::string PythonErrorText(std::string_view text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t length = CodePointAt(text, at).second;
    if (length == 0) {
      out += "\\udc" + Hex(static_cast<unsigned char>(text[at]), 2);
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}
