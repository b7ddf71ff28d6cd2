/*
 * Tests the text formatting helpers. Sizes step by 1024 or by 1000 units, percentages are
 * truncated to a number of decimals, nanoseconds take the largest unit that divides exactly,
 * numbers are zero-padded, and seconds become minute and hour clock texts. Each table pins exact
 * output, trailing points and zero cases included.
 */
#include "NumberFormat.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {

const uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

TEST(NumberFormat, Sizes) {
  // A value steps up a unit while its whole part has more than maxDigits digits, so binary 1000
  // becomes "0.976 k" and 999 stays. Decimals are cut, not rounded, and kept to at most three.
  // Zero is just "0". P is the top unit, so the largest value in binary is 2^64 / 2^50, shown as
  // "16383.999 P".
  const struct { bool binary; uint64_t value; uint8_t maxDigits, decimals; const char* text; } cases[] = {
      {true, 1536, 3, 2, "1.50 k"},
      {true, 1536, 3, 0, "1. k"},
      {true, 999, 3, 2, "999.00"},
      {true, 1000, 3, 3, "0.976 k"},
      {true, 1048576, 3, 1, "1.0 M"},
      {true, 0, 3, 2, "0"},
      {true, 1023, 3, 5, "0.999 k"},       // more decimals than the three kept
      {true, kMax64, 3, 3, "16383.999 P"},  // no unit beyond P
      {false, 1500000, 3, 1, "1.5 M"},
      {false, 12, 0, 1, "0.0 k"},           // maxDigits 0 acts as 1
      {false, kMax64, 3, 3, "18446.744 P"},
      {false, 1999999, 4, 2, "1999.99 k"},  // truncated, not rounded
      {false, 5, 1, 2, "5.00"},
  };
  for (const auto& c : cases) {
    const std::string text = c.binary ? Utils::formatBinarySize(c.value, c.maxDigits, c.decimals)
                                      : Utils::formatDecimalSize(c.value, c.maxDigits, c.decimals);
    EXPECT_EQ(text, c.text) << c.value << (c.binary ? " binary" : " decimal");
  }
}

TEST(NumberFormat, Percent) {
  // A zero part or zero whole gives "0", and 0 decimals leave a trailing point, as in "50.". 2/3
  // gives "66.6", cut. 1/100000 at one decimal is 0.001 percent, which comes out as "0", not
  // "0.0".
  const struct { uint64_t part, whole; int decimals; const char* text; } cases[] = {
      {1, 3, 2, "33.33"}, {1, 1000, 1, "0.1"}, {1, 2, 0, "50."}, {1, 1, 2, "100.00"},
      {0, 5, 2, "0"},     {7, 0, 2, "0"},      {2, 3, 1, "66.6"}, {1, 100000, 1, "0"},
      {1, 10000, 3, "0.010"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Utils::formatPercent(c.part, c.whole, c.decimals), c.text) << c.part << "/" << c.whole;
}

TEST(NumberFormat, Nanoseconds) {
  // 1500 is not a multiple of 1000, so it stays in ns. 1500000 is, giving "1500 us". 1000000001 ns
  // is no whole number of any larger unit.
  const struct { uint64_t value; const char* text; } cases[] = {
      {0, "0 s"},          {1500, "1500 ns"}, {2000, "2 us"},
      {3000000, "3 ms"},   {5000000000ull, "5 s"}, {1000000001ull, "1000000001 ns"},
      {1500000, "1500 us"}, {7, "7 ns"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::formatNanoseconds(c.value), c.text);
}

TEST(NumberFormat, ZeroPadded) {
  // The width is a minimum: a longer number is not cut, and zero at width 0 is still "0".
  const struct { uint64_t value; uint32_t width; const char* text; } cases[] = {
      {42, 5, "00042"}, {123456, 3, "123456"}, {0, 0, "0"}, {0, 3, "000"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::formatZeroPadded(c.value, c.width), c.text);
}

TEST(NumberFormat, ClockTexts) {
  // The minutes text drops whole hours, so 3725 seconds is "02:05". The hours field has no upper
  // limit: 4294967295 seconds is 1193046 hours with 1695 seconds over, "28:15".
  const struct { uint32_t seconds; const char* minutes; const char* hours; } cases[] = {
      {0, "00:00", "00:00:00"},        {59, "00:59", "00:00:59"},
      {3725, "02:05", "01:02:05"},     {3600, "00:00", "01:00:00"},
      {360000, "00:00", "100:00:00"},  {4294967295u, "28:15", "1193046:28:15"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utils::formatMinutesSeconds(c.seconds), c.minutes) << c.seconds;
    EXPECT_EQ(Utils::formatHoursMinutesSeconds(c.seconds), c.hours) << c.seconds;
  }
}

}  // namespace
