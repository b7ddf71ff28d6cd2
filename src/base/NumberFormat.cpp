/*
 * Formats sizes, percentages, durations and zero-padded numbers as text, using integer arithmetic
 * for sizes and percentages. formatSize divides by 1000 or 1024 until the value is below 10 to the
 * power maxDigits, up to the largest unit. The remainder of the last division becomes the
 * fraction.
 */
#include "NumberFormat.h"

#include "ToString.h"

#include <cmath>
#include <cstdio>

namespace Utils {

namespace {

const unsigned kLargestUnit = 5;

std::string formatSize(uint64_t value, uint8_t maxDigits, uint8_t decimals, bool binary) {
  if (value == 0) return "0";

  uint64_t threshold = 1;
  // threshold is 10 to the power maxDigits, and at least 10.
  for (unsigned i = 0; i < (maxDigits > 1 ? maxDigits : 1u); ++i) threshold *= 10;

  unsigned unit = 0;
  uint64_t remainder = 0;
  while (unit < kLargestUnit && value >= threshold) {
    ++unit;
    if (binary) {
      remainder = value & 0x3FF;
      value >>= 10;
    } else {
      remainder = value % 1000;
      value /= 1000;
    }
  }

  // Binary remainders are turned into thousandths: 1536 with maxDigits 3 leaves value 1 and
  // remainder 512, which gives 500 and the text "1.5 k" at one decimal.
  const uint64_t thousandths = binary ? (remainder * 1000) >> 10 : remainder;
  std::string fraction = toString(thousandths);
  fraction.insert(0, 3 - fraction.size(), '0');

  std::string text = toString(value) + "." + fraction.substr(0, decimals);
  if (unit > 0) {
    text += ' ';
    text += " kMGTP"[unit];
  }
  return text;
}

}  // namespace

std::string formatBinarySize(uint64_t value, uint8_t maxDigits, uint8_t decimals) {
  return formatSize(value, maxDigits, decimals, true);
}

std::string formatDecimalSize(uint64_t value, uint8_t maxDigits, uint8_t decimals) {
  return formatSize(value, maxDigits, decimals, false);
}

std::string formatPercent(uint64_t part, uint64_t whole, int decimals) {
  if (whole == 0) return "0";
  uint64_t scale = 100;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  // Truncates rather than rounds: 1 of 3 at two decimals gives 3333, printed as "33.33"; 1 of 1000
  // at one decimal gives 1, padded to "0.1".
  const uint64_t scaled = part * scale / whole;
  if (scaled == 0) return "0";

  std::string digits = toString(scaled);
  const size_t places = static_cast<size_t>(decimals);
  if (digits.size() < places + 1) digits.insert(0, places + 1 - digits.size(), '0');
  const size_t split = digits.size() - places;
  return digits.substr(0, split) + "." + digits.substr(split);
}

std::string formatNanoseconds(uint64_t nanoseconds) {
  if (nanoseconds == 0) return "0 s";
  for (const char prefix : {'n', 'u', 'm'}) {
    // Picks the largest unit that divides the value exactly: 1500000 ns gives "1500 us".
    if (nanoseconds % 1000 != 0) return toString(nanoseconds) + " " + prefix + "s";
    nanoseconds /= 1000;
  }
  return toString(nanoseconds) + " s";
}

std::string formatZeroPadded(uint64_t value, uint32_t width) {
  std::string digits = toString(value);
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string formatMinutesSeconds(uint32_t seconds) {
  const double value = seconds;
  char buffer[32];
  // Whole hours are dropped: 3725 seconds give "02:05", where formatHoursMinutesSeconds gives
  // "01:02:05".
  snprintf(buffer, sizeof(buffer), "%02.0f:%02.0f", std::floor(std::fmod(value, 3600) / 60),
           std::fmod(value, 60));
  return buffer;
}

std::string formatHoursMinutesSeconds(uint32_t seconds) {
  const double value = seconds;
  char buffer[48];
  snprintf(buffer, sizeof(buffer), "%02.0f:%02.0f:%02.0f", std::floor(value / 3600),
           std::floor(std::fmod(value, 3600) / 60), std::fmod(value, 60));
  return buffer;
}

}  // namespace Utils
