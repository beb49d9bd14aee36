#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cinttypes>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include <unistd.h>

#include "base/fp_traps.h"
#include "support/child_run.h"
#include "textio/console_output.h"

namespace {

float FromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

struct TextCase {
  uint32_t bits;
  const char* text;
};

uint32_t Bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

TEST(RealText, TableOfValues) {
  const TextCase cases[] = {
      {Bits(0.0f), "0.000000E+00"},
      {0x80000000u, "0.000000E+00"},  // -0.0 has no sign
      {Bits(1.0f), "1.000000"},
      {Bits(-1.0f), "-1.000000"},
      {Bits(0.5f), "5.000000E-01"},
      {Bits(0.1f), "1.000000E-01"},
      {Bits(100.0f), "100.000000"},
      {Bits(1234.5f), "1234.500000"},
      {Bits(12345.678f), "12345.680000"},
      {Bits(99.99999f), "99.999990"},
      {Bits(9999999.0f), "9999999.000000"},
      {Bits(10000000.0f), "1.000000E+07"},
      {Bits(12345678.0f), "1.234568E+07"},
      {Bits(-0.0025f), "-2.500000E-03"},
      {Bits(FLT_MAX), "3.402823E+38"},
      {Bits(-FLT_MAX), "-3.402823E+38"},
      // The 7-digit rounding reaches a power of ten: the exponent goes up.
      {Bits(0.01f), "1.000000E-02"},  // 0.0099999997764825...
      {Bits(1.0e-5f), "1.000000E-05"},
      {Bits(0.99999994f), "9.999999E-01"},  // largest single below 1
      {Bits(1000000.0f), "1000000.000000"},
      {Bits(12.5f), "12.500000"},
      {Bits(100000000.0f), "1.000000E+08"},
      {Bits(2.5f), "2.500000"},
      {Bits(0.25f), "2.500000E-01"},
      {Bits(123.4567f), "123.456700"},       // 123.45670318603515625
      {Bits(1.0000001f), "1.000000"},        // 1.00000011920928955078125
      {Bits(8388607.5f), "8388608.000000"},  // half up at the seventh digit
      {Bits(-8388606.5f), "-8388607.000000"},
      {0x00000001u, "1.401298E-45"},  // smallest subnormal
      {0x007FFFFFu, "1.175494E-38"},  // largest subnormal
      {0x00800000u, "1.175494E-38"},  // smallest normal
      {Bits(1.0e10f), "1.000000E+10"},
      {Bits(4294967296.0f), "4.294967E+09"},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(RealText(FromBits(c.bits)), c.text) << std::hex << c.bits;
  }
}

TEST(RealText, NonFiniteValues) {
  const TextCase cases[] = {
      {0x7F800000u, "1#INF........"}, {0xFF800000u, "1#INF........"},
      {0xFFC00000u, "1#IND........"},  // sign set, payload all zero
      {0x7FC00000u, "1#QNAN......."},  // sign clear
      {0xFFC00001u, "1#QNAN......."},  // payload not zero
      {0x7FFFFFFFu, "1#QNAN......."}, {0xFFFFFFFFu, "1#QNAN......."},
  };
  for (const TextCase& c : cases) {
    EXPECT_EQ(RealText(FromBits(c.bits)), c.text) << std::hex << c.bits;
  }
}

// With the run's traps on, no value that reaches the console raises one.
TEST(RealText, RaisesNoFloatingPointException) {
  const ChildResult r = RunInChild([] {
    InstallFloatingPointTraps();
    const uint32_t bits[] = {0x7F800000u, 0xFF800000u, 0xFFC00000u, 0x7FC00000u, 0xFFFFFFFFu,
                             0x00000001u, 0x80000000u, 0x7F7FFFFFu, 0xFF7FFFFFu, 0x3F7FFFFFu};
    for (uint32_t b : bits) (void)RealText(FromBits(b));
    for (int biased = 0; biased < 256; ++biased) {
      (void)RealText(FromBits(static_cast<uint32_t>(biased) << 23 | 0x00400001u));
    }
    (void)!write(1, "no exception", 12);  // a trap would have ended the child
  });
  EXPECT_EQ(r.exitStatus, 0) << r.err;
  EXPECT_EQ(r.out, "no exception");
  EXPECT_EQ(r.err, "");
}

// A signalling NaN is taken up as a value: the invalid-operation trap fires.
TEST(RealText, SignallingNanTraps) {
  const ChildResult r = RunInChild([] {
    InstallFloatingPointTraps();
    (void)RealText(FromBits(0x7F800001u));
  });
  EXPECT_EQ(r.exitStatus, 1);
  EXPECT_EQ(r.err, "\r\nrun-time error M6101: MATH\r\n- floating-point error: invalid\r\n");
}

TEST(RealText, SignallingNanWithoutTrapsPrintsAsQuietNan) {
  EXPECT_EQ(RealText(FromBits(0x7F800001u)), "1#QNAN.......");
  EXPECT_EQ(RealText(FromBits(0xFF800001u)), "1#QNAN.......");
  std::feclearexcept(FE_ALL_EXCEPT);
}

// An independent reference: the C library prints the exact decimal expansion
// of a single (at most 112 significant digits) when asked for enough digits;
// the two half-up roundings are then done on integers.
std::string ReferenceText(float value) {
  char buffer[200];
  std::snprintf(buffer, sizeof buffer, "%.130e", static_cast<double>(value));
  std::string digits;
  const char* p = buffer;
  bool negative = false;
  if (*p == '-') {
    negative = true;
    ++p;
  }
  for (; *p != 'e'; ++p) {
    if (*p != '.') digits += *p;
  }
  const int exponent10 = std::atoi(p + 1);
  if (digits.find_first_not_of('0') == std::string::npos) return "0.000000E+00";
  // Digits past the 112th must be zeros, else the library was not exact.
  EXPECT_EQ(digits.find_first_not_of('0', 113), std::string::npos) << buffer;

  int e = exponent10 + 1;  // value = 0.d1d2... x 10^e
  const uint64_t first18 = std::stoull(digits.substr(0, 18));
  uint64_t r17 = first18 / 10 + (first18 % 10 >= 5 ? 1 : 0);
  if (r17 == 100000000000000000ull) {
    r17 = 10000000000000000ull;
    e += 1;
  }
  const bool fixed = e >= 1 && e <= 7;
  uint64_t r7 = r17 / 10000000000ull + (r17 % 10000000000ull >= 5000000000ull ? 1 : 0);
  if (r7 == 10000000ull) {
    r7 = 1000000ull;
    e += 1;
  }
  const std::string seven = std::to_string(r7);
  std::string text = negative ? "-" : "";
  if (fixed) {
    std::string all = seven + std::string(static_cast<size_t>(e) + 6 - 7, '0');
    text += all.substr(0, static_cast<size_t>(e)) + "." + all.substr(static_cast<size_t>(e));
    return text;
  }
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", e - 1 < 0 ? '-' : '+', e - 1 < 0 ? 1 - e : e - 1);
  return text + seven.substr(0, 1) + "." + seven.substr(1) + tail;
}

TEST(RealText, MatchesExactReferenceOverAllExponents) {
  std::mt19937 random(20240611u);
  std::uniform_int_distribution<uint32_t> fraction(0, 0x007FFFFFu);
  int checked = 0;
  for (uint32_t sign = 0; sign < 2; ++sign) {
    for (uint32_t biased = 0; biased < 255; ++biased) {
      uint32_t fractions[70] = {0, 1, 0x007FFFFFu, 0x00400000u, 0x003FFFFFu, 0x00000002u};
      for (int i = 6; i < 70; ++i) fractions[i] = fraction(random);
      for (uint32_t f : fractions) {
        const uint32_t bits = sign << 31 | biased << 23 | f;
        const float value = FromBits(bits);
        ASSERT_EQ(RealText(value), ReferenceText(value)) << std::hex << bits;
        ++checked;
      }
    }
  }
  EXPECT_EQ(checked, 2 * 255 * 70);
}

// Around every power of ten the carries and the change of form happen.
TEST(RealText, MatchesExactReferenceAroundPowersOfTen) {
  for (int k = -45; k <= 38; ++k) {
    char text[16];
    std::snprintf(text, sizeof text, "1e%d", k);
    const uint32_t centre = Bits(std::strtof(text, nullptr));
    for (uint32_t d = 0; d < 200; ++d) {
      for (uint32_t bits : {centre + d, centre - d}) {
        if ((bits & 0x7F800000u) == 0x7F800000u || bits > 0x7F800000u) continue;
        const float value = FromBits(bits);
        ASSERT_EQ(RealText(value), ReferenceText(value)) << std::hex << bits;
        ASSERT_EQ(RealText(-value), ReferenceText(-value)) << std::hex << bits;
      }
    }
  }
}

TEST(IntegerText, Values) {
  EXPECT_EQ(IntegerText(0), "0");
  EXPECT_EQ(IntegerText(1500), "1500");
  EXPECT_EQ(IntegerText(-7), "-7");
  EXPECT_EQ(IntegerText(2147483647), "2147483647");
  EXPECT_EQ(IntegerText(-2147483647 - 1), "-2147483648");
}

}  // namespace
