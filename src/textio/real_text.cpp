// The text of a free-form real: at most 7 significant digits, in the fixed form
// for values from 1 up to below 10^7 and in the exponent form otherwise.
//
// The conversion works on the exact decimal value of the single, built from its
// bits with integer arithmetic, and rounds half up twice: first to 17 significant
// digits, then to 7. printf cannot be used: it rounds once, and half to even, so
// values whose digits lie on or next to a tie would print differently. Working
// on the bits also keeps the conversion free of floating-point operations, so it
// raises no exception flag whatever the value.
#include <cstdint>
#include <cstring>
#include <string>

#include "textio/console_output.h"

namespace {

// An unsigned integer of up to 117 decimal digits in base-10^9 limbs, least
// significant first: enough for the largest exact single mantissa times 5^149.
struct Decimal {
  static constexpr int kLimbs = 13;
  static constexpr uint32_t kBase = 1000000000;
  uint32_t limb[kLimbs] = {};
  int used = 1;
};

void Multiply(Decimal& d, uint32_t factor) {
  uint64_t carry = 0;
  for (int i = 0; i < d.used; ++i) {
    const uint64_t product = uint64_t{d.limb[i]} * factor + carry;
    d.limb[i] = static_cast<uint32_t>(product % Decimal::kBase);
    carry = product / Decimal::kBase;
  }
  while (carry != 0) {
    d.limb[d.used++] = static_cast<uint32_t>(carry % Decimal::kBase);
    carry /= Decimal::kBase;
  }
}

// Multiplies by base^count in steps that keep every product within 64 bits.
void MultiplyByPower(Decimal& d, uint32_t base, int count, uint32_t step, int stepCount) {
  for (; count >= stepCount; count -= stepCount) Multiply(d, step);
  uint32_t rest = 1;
  for (; count > 0; --count) rest *= base;
  Multiply(d, rest);
}

std::string Digits(const Decimal& d) {
  std::string digits = std::to_string(d.limb[d.used - 1]);
  for (int i = d.used - 2; i >= 0; --i) {
    const std::string part = std::to_string(d.limb[i]);
    digits.append(9 - part.size(), '0');
    digits += part;
  }
  return digits;
}

// Rounds the digit string of 0.d1d2... x 10^e half up to `keep` digits and drops
// trailing zeros. A carry out of the first digit leaves "1" and raises e.
void RoundHalfUp(std::string& digits, int& e, size_t keep) {
  if (digits.size() > keep) {
    const bool up = digits[keep] >= '5';
    digits.resize(keep);
    if (up) {
      size_t i = keep;
      while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
      if (i == 0) {
        digits.assign(1, '1');
        e += 1;
      } else {
        digits[i - 1] += 1;
      }
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
}

char DigitAt(const std::string& digits, int i) {
  return i < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(i)] : '0';
}

std::string NotFiniteText(uint32_t bits) {
  const bool negative = (bits >> 31) != 0;
  const uint32_t fraction = bits & 0x007FFFFFu;
  std::string text;
  if (fraction == 0) {
    text = "1#INF";
  } else {
    if ((fraction & 0x00400000u) == 0) {
      // A signalling NaN: taking it up as a value is an invalid operation and
      // ends the run through the trap. Only if traps are off does it get here
      // and print as the quiet NaN the widening makes of it.
      float source;
      std::memcpy(&source, &bits, sizeof source);
      volatile float held = source;
      volatile double widened = static_cast<double>(held);
      (void)widened;
    }
    const uint32_t payload = fraction & 0x003FFFFFu;
    text = negative && payload == 0 ? "1#IND" : "1#QNAN";
  }
  text.append(13 - text.size(), '.');
  return text;
}

}  // namespace

std::string RealText(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFFu);
  const uint32_t fraction = bits & 0x007FFFFFu;

  if (biased == 0xFF) return NotFiniteText(bits);
  if (biased == 0 && fraction == 0) return "0.000000E+00";  // either sign

  // value = mantissa x 2^power exactly.
  const uint32_t mantissa = biased == 0 ? fraction : (fraction | 0x00800000u);
  const int power = (biased == 0 ? 1 : biased) - 150;

  // Exact decimal: mantissa x 2^power, or mantissa x 5^-power x 10^power.
  Decimal exact;
  exact.limb[0] = mantissa;  // below 2^24, one limb
  int scale = 0;
  if (power >= 0) {
    MultiplyByPower(exact, 2, power, 1u << 30, 30);
  } else {
    MultiplyByPower(exact, 5, -power, 1220703125u, 13);  // 5^13
    scale = power;
  }
  std::string digits = Digits(exact);
  int e = static_cast<int>(digits.size()) + scale;

  RoundHalfUp(digits, e, 17);
  const bool fixed = e >= 1 && e <= 7;  // decided before the 7-digit rounding
  RoundHalfUp(digits, e, 7);

  std::string text;
  if (negative) text += '-';
  if (fixed) {
    // A carry out of the first digit has raised e: one more digit before the point.
    for (int i = 0; i < e; ++i) text += DigitAt(digits, i);
    text += '.';
    for (int i = e; i < e + 6; ++i) text += DigitAt(digits, i);
    return text;
  }
  text += DigitAt(digits, 0);
  text += '.';
  for (int i = 1; i < 7; ++i) text += DigitAt(digits, i);
  const int exponent = e - 1;
  text += 'E';
  text += exponent < 0 ? '-' : '+';
  const int magnitude = exponent < 0 ? -exponent : exponent;
  if (magnitude < 10) text += '0';
  text += std::to_string(magnitude);
  return text;
}
