#pragma once

#include <cstdint>
#include <string>

namespace Utils {

// Broken-down calendar time. A record the C library refused to fill is all 0.
struct DateTime {
  int32_t FYear = 0;
  int32_t FMonth = 0;  // 0 = January
  int32_t FDay = 0;
  int32_t FHour = 0;
  int32_t FMinute = 0;
  int32_t FSecond = 0;
  int32_t FMillisecond = 0;
  int32_t FWeekDay = 0;  // 0 = Sunday
};

// A point in time: microseconds since 1970-01-01 00:00:00 UTC; 0 means unset.
class Time {
 public:
  explicit Time(bool now = false);
  explicit Time(uint64_t unixTimeUS) : FUnixTimeUS(unixTimeUS) {}

  static uint64_t getCurrentUnixTimeUS();

  void now() { FUnixTimeUS = getCurrentUnixTimeUS(); }

  uint64_t getSeconds() const { return FUnixTimeUS / 1000000; }
  uint64_t getMilliseconds() const { return FUnixTimeUS / 1000; }
  uint64_t getMicroseconds() const { return FUnixTimeUS; }

  void fromSeconds(uint64_t seconds) { FUnixTimeUS = seconds * 1000000; }
  void fromMilliseconds(uint64_t milliseconds) { FUnixTimeUS = milliseconds * 1000; }
  void fromMicroseconds(uint64_t microseconds) { FUnixTimeUS = microseconds; }

  DateTime toUTCDateTime() const;
  DateTime toLocalDateTime() const;
  // Reads the fields as local time and lets the C library decide whether
  // daylight-saving time applies; false (value kept) when it cannot convert.
  bool setLocalDateTime(const DateTime& local);

  static std::string format(const DateTime& dateTime, bool date, bool time, bool milliseconds);
  std::string toLocalString(bool date, bool time, bool milliseconds) const;
  std::string toUTCString(bool date, bool time, bool milliseconds) const;
  // "Wed, 31 Jan 2024 12:34:56 +0100", with the offset in force at the
  // stored moment.
  std::string toRFC2822String() const;

 private:
  uint64_t FUnixTimeUS = 0;
};

}  // namespace Utils
