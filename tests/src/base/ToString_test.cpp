/*
 * Tests Utils::toString on floats, integers, character arrays and device enumerations, and checks
 * that its output ignores the global locale. Floats come out with six significant digits and
 * switch to exponent form for large and very small magnitudes, so 1234567 gives 1.23457e+06 and
 * 999999.5 rounds to 1e+06.
 */
#include "ToString.h"

#include "DeviceEnums.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstring>
#include <limits>

TEST(ToString, Floats) {
  const struct { float value; const char* text; } cases[] = {
      {0.5f, "0.5"}, {100.0f, "100"}, {3.14159265f, "3.14159"}, {1234567.0f, "1.23457e+06"},
      {0.00001f, "1e-05"}, {1.0f, "1"}, {0.1f, "0.1"}, {123456.0f, "123456"},
      {999999.5f, "1e+06"}, {std::numeric_limits<float>::infinity(), "inf"},
  };
  for (const auto& c : cases) EXPECT_EQ(Utils::toString(c.value), c.text);
}

TEST(ToString, Integers) {
  EXPECT_EQ(Utils::toString(std::numeric_limits<int32_t>::min()), "-2147483648");
  EXPECT_EQ(Utils::toString(std::numeric_limits<uint64_t>::max()), "18446744073709551615");
  EXPECT_EQ(Utils::toString(4294967295u), "4294967295");
}

TEST(ToString, CharacterArrayStopsAtTheFirstNul) {
  char buffer[512];
  // Filling the array with 'x' makes the conversion stop at the NUL that strcpy writes rather than
  // use the whole 512 bytes.
  memset(buffer, 'x', sizeof(buffer));
  strcpy(buffer, "disk2");
  EXPECT_EQ(Utils::toString(buffer), "disk2");
  const char* text = "abc";
  EXPECT_EQ(Utils::toString(text), "abc");
}

TEST(ToString, DeviceEnums) {
  using namespace Devices;
  EXPECT_EQ(Utils::toString(dcVirtual), "dcVirtual");
  // Values that match no enumerator print as the type name in parentheses followed by the number,
  // negatives included.
  EXPECT_EQ(Utils::toString(static_cast<EDeviceClass>(7)), "(EDeviceClass)7");
  EXPECT_EQ(Utils::toString(pdtRemovableDisk), "pdtRemovableDisk");
  EXPECT_EQ(Utils::toString(static_cast<EPhysicalDeviceType>(6)), "(EPhysicalDeviceType)6");
  EXPECT_EQ(Utils::toString(ldtOther), "ldtOther");
  EXPECT_EQ(Utils::toString(static_cast<ELogicalDeviceType>(-3)), "(ELogicalDeviceType)-3");
  EXPECT_EQ(Utils::toString(btLoopback), "btLoopback");
  EXPECT_EQ(Utils::toString(btOther), "btOther");
  EXPECT_EQ(Utils::toString(static_cast<EBusType>(-1)), "(EBusType)-1");
}

TEST(ToString, IgnoresTheProcessLocale) {
  // A locale with a decimal comma, when the machine has one; the classic
  // locale of the result must hold either way.
  std::locale previous;
  try {
    std::locale::global(std::locale("de_DE.UTF-8"));
  } catch (const std::runtime_error&) {
  }
  setlocale(LC_ALL, "de_DE.UTF-8");
  EXPECT_EQ(Utils::toString(0.5f), "0.5");
  EXPECT_EQ(Utils::toString(1234567), "1234567");
  // The C++ global locale is put back and the C locale is set to C, so later tests in the process
  // do not inherit the decimal comma.
  std::locale::global(previous);
  setlocale(LC_ALL, "C");
}
