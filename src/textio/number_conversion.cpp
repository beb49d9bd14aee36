#include "textio/number_conversion.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <string>
#include <system_error>

namespace {

// Largest single-precision value, exactly, as a double.
constexpr double kLargestSingle = 3.4028234663852886e+38;

bool IsDigit(unsigned char b) { return b >= '0' && b <= '9'; }
bool IsLetter(unsigned char b) { return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z'); }
unsigned char Upper(unsigned char b) { return (b >= 'a' && b <= 'z') ? b - 'a' + 'A' : b; }

// Value of a digit or letter as a digit of any base up to 36; -1 otherwise.
int DigitValue(unsigned char b) {
  if (IsDigit(b)) return b - '0';
  if (IsLetter(b)) return Upper(b) - 'A' + 10;
  return -1;
}

}  // namespace

Converted<int32_t> ConvertInteger(std::string_view text) {
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  const size_t digitsBegin = i;
  int64_t decimal = 0;
  while (i < text.size() && IsDigit(text[i])) {
    decimal = std::min(decimal * 10 + (text[i] - '0'), kNumberCap);
    ++i;
  }
  if (i == text.size()) {
    if (i == digitsBegin) return {};
    const int64_t limit = negative ? int64_t{2147483648} : int64_t{2147483647};
    if (decimal > limit) return {0, Conversion::IntegerRange};
    return {static_cast<int32_t>(negative ? -decimal : decimal), Conversion::Done};
  }
  if (text[i] != '#') return {};

  const int64_t base = i == digitsBegin ? 16 : decimal;
  const std::string_view digits = text.substr(i + 1);
  if (digits.find('#') != std::string_view::npos) return {0, Conversion::SecondHash};
  if (base < 2 || base > 36) return {0, Conversion::RadixBase};
  if (digits.empty()) return {};
  for (const char ch : digits) {
    const int d = DigitValue(static_cast<unsigned char>(ch));
    if (d < 0 || d >= base) return {};
  }
  int64_t pattern = 0;
  for (const char ch : digits) {
    pattern = pattern * base + DigitValue(static_cast<unsigned char>(ch));
    if (pattern > int64_t{4294967295}) return {0, Conversion::IntegerRange};
  }
  // The digits are a bit pattern; a sign negates it modulo 2^32.
  const uint32_t bits = static_cast<uint32_t>(pattern);
  return {static_cast<int32_t>(negative ? 0u - bits : bits), Conversion::Done};
}

namespace {

// The digits of a real from text[i] on, with an optional point, appended to
// `number`; `i` is left after them. Gives the count of digits, and in
// `leadExponent` the decimal exponent of the leading nonzero digit apart from
// the written exponent, used only to tell overflow from underflow.
size_t ScanMantissa(std::string_view text, size_t& i, std::string& number, int64_t& leadExponent) {
  bool nonzero = false;
  int64_t integerDigits = 0;
  int64_t fractionZeros = 0;
  bool point = false;
  size_t digitCount = 0;
  for (; i < text.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(text[i]);
    if (b == '.' && !point) {
      point = true;
    } else if (IsDigit(b)) {
      ++digitCount;
      if (!point) {
        if (nonzero || b != '0') {
          nonzero = true;
          ++integerDigits;
        }
      } else if (!nonzero) {
        if (b == '0') {
          ++fractionZeros;
        } else {
          nonzero = true;
        }
      }
    } else {
      break;
    }
    number += static_cast<char>(b);
  }
  leadExponent = 0;
  if (nonzero) {
    leadExponent = integerDigits > 0 ? std::min(integerDigits, kNumberCap) - 1
                                     : -std::min(fractionZeros, kNumberCap) - 1;
  }
  return digitCount;
}

// The exponent that ends a real, from text[i] on: a letter E, e, D or d, or a
// sign alone, then digits to the end of the text. Appends it to `number` and
// gives it (capped) in `exponent`; false where the rest is no exponent.
bool ScanExponent(std::string_view text, size_t i, std::string& number, int64_t& exponent) {
  const unsigned char b = static_cast<unsigned char>(text[i]);
  if (b == 'E' || b == 'e' || b == 'D' || b == 'd') {
    ++i;
  } else if (b != '+' && b != '-') {
    return false;
  }
  number += 'e';
  bool exponentNegative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    exponentNegative = text[i] == '-';
    number += text[i];
    ++i;
  }
  const size_t exponentBegin = i;
  exponent = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    exponent = std::min(exponent * 10 + (text[i] - '0'), kNumberCap);
    number += text[i];
  }
  if (i == exponentBegin || i != text.size()) return false;
  if (exponentNegative) exponent = -exponent;
  return true;
}

// Rounds `number` (the real in the form from_chars takes) to the nearest
// double and that to the nearest single. `scale` is the decimal exponent of
// its leading digit, which tells a value beyond the double range from one
// below it. NotANumber where from_chars does not take the whole text.
Converted<float> RoundTwice(const std::string& number, bool negative, int64_t scale) {
  double wide = 0.0;
  const std::from_chars_result result = std::from_chars(number.data(), number.data() + number.size(), wide);
  if (result.ec == std::errc::result_out_of_range) {
    if (scale > 0) return {0.0f, Conversion::DoubleRange};
    // Below half the smallest double: the nearest single is a zero.
    return {negative ? -0.0f : 0.0f, Conversion::Done};
  }
  if (result.ec != std::errc() || result.ptr != number.data() + number.size()) return {};

  const uint64_t magnitude = std::bit_cast<uint64_t>(wide) & ~(uint64_t{1} << 63);
  if (magnitude > std::bit_cast<uint64_t>(kLargestSingle)) return {0.0f, Conversion::SingleRange};
  return {static_cast<float>(wide), Conversion::Done};
}

}  // namespace

// Two roundings, not one: a text halfway between two singles after the first
// rounding reads as the program has always read it.
//
// Traps for overflow and invalid operations are on while this runs, so nothing
// here may raise them: from_chars reports a value out of double range without
// raising a flag, magnitudes are compared as bit patterns, and a double is
// narrowed only when it is known to lie within single range (narrowing a tiny
// value raises only underflow and inexact, which do not trap).
Converted<float> ConvertReal(std::string_view text) {
  std::string number;  // the text in the form from_chars takes
  size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    if (negative) number += '-';
    ++i;
  }
  int64_t leadExponent = 0;
  if (ScanMantissa(text, i, number, leadExponent) == 0) return {};
  int64_t exponent = 0;
  if (i < text.size() && !ScanExponent(text, i, number, exponent)) return {};
  return RoundTwice(number, negative, leadExponent + exponent);
}
