#pragma once

#include <cstdint>
#include <string>

// Short display texts for numbers. Everything truncates; nothing rounds.
namespace Utils {

// Size with a unit letter ("k", "M", "G", "T", "P") in steps of 1024 or of
// 1000: the next unit is taken while the integer part would need more than
// maxDigits digits (at least 1). The fraction comes from the last step only
// and shows `decimals` of its three digits; the point is always written.
std::string formatBinarySize(uint64_t value, uint8_t maxDigits, uint8_t decimals);
std::string formatDecimalSize(uint64_t value, uint8_t maxDigits, uint8_t decimals);

// part / whole as a percentage with `decimals` digits after the point and no
// percent sign; "0" when either is 0. decimals must not be negative.
std::string formatPercent(uint64_t part, uint64_t whole, int decimals);

// The count in the largest of ns, us, ms and s that keeps it whole.
std::string formatNanoseconds(uint64_t nanoseconds);

// Decimal digits with leading zeros up to `width`; never cut.
std::string formatZeroPadded(uint64_t value, uint32_t width);

// "mm:ss" within the hour, and "hh:mm:ss" with unlimited hours.
std::string formatMinutesSeconds(uint32_t seconds);
std::string formatHoursMinutesSeconds(uint32_t seconds);

}  // namespace Utils
