// The numbers of the configuration text: an integer's text (decimal, or radix
// form "b#digits") and a real's text (digits, point, exponent) turned into
// their values. Only arithmetic: each conversion gives a value and a status,
// and the reader of the group decides what a status means there (a value
// passed over, or a failure that ends the run).
#pragma once

#include <cstdint>
#include <string_view>

// Decimal numbers in the text are gathered up to this cap, which lies above
// every limit they are tested against, so that no digit string can overflow.
constexpr int64_t kNumberCap = 100000000000;  // 1e11

enum class Conversion {
  Done,          // the value is the text's
  NotANumber,    // the text is no number of the kind asked for
  IntegerRange,  // an integer beyond 32 bits
  SecondHash,    // radix form with a second '#'
  RadixBase,     // radix form with a base outside 2 to 36
  DoubleRange,   // a real beyond the double-precision range
  SingleRange,   // a real beyond the single-precision range
};

// A value, meaningful only when the status is Done.
template <typename T>
struct Converted {
  T value{};
  Conversion status = Conversion::NotANumber;
};

// An optional sign and decimal digits, up to 2^31 - 1 (2^31 with a minus), or
// radix form: sign, base 2 to 36 ("#" alone is base 16), "#", digits of that
// base giving a 32-bit pattern that a minus negates modulo 2^32. The form is
// judged before the range, so '99999999999.5' is NotANumber, not IntegerRange.
Converted<int32_t> ConvertInteger(std::string_view text);

// An optional sign, digits with an optional point (one digit at least), and
// optionally an exponent written with E, e, D or d, or as a sign directly
// ('1.5-3'). The decimal value is rounded to the nearest double and that to
// the nearest single. Raises no floating-point exception that traps.
Converted<float> ConvertReal(std::string_view text);
