/*
 * Converts the microsecond count held by Time to and from broken-down calendar fields and writes
 * it as text. The breakdowns take whole seconds through the C library and the milliseconds from
 * the stored count, while setLocalDateTime goes back through mktime. format gives the shared
 * layout for toLocalString and toUTCString. toRFC2822String builds its own layout, with the zone
 * offset of the stored moment.
 */
#include "Time.h"

#include <sys/time.h>

#include <cstdio>
#include <ctime>

namespace Utils {

namespace {

// A failed breakdown gives the all-zero record. Milliseconds come from the full count: 5123456 us
// gives 5123 ms, so 123.
DateTime fromTm(const struct tm* tm, uint64_t unixTimeUS) {
  DateTime result;
  if (tm == nullptr) return result;
  result.FYear = tm->tm_year + 1900;
  result.FMonth = tm->tm_mon;
  result.FDay = tm->tm_mday;
  result.FHour = tm->tm_hour;
  result.FMinute = tm->tm_min;
  result.FSecond = tm->tm_sec;
  result.FWeekDay = tm->tm_wday;
  result.FMillisecond = static_cast<int32_t>((unixTimeUS / 1000) % 1000);
  return result;
}

}  // namespace

Time::Time(bool now) : FUnixTimeUS(now ? getCurrentUnixTimeUS() : 0) {}

uint64_t Time::getCurrentUnixTimeUS() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint64_t>(tv.tv_sec) * 1000000 + static_cast<uint64_t>(tv.tv_usec);
}

// The breakdowns run on several threads at once, hence the reentrant forms.
DateTime Time::toUTCDateTime() const {
  const time_t seconds = static_cast<time_t>(getSeconds());
  struct tm tm;
  return fromTm(gmtime_r(&seconds, &tm), FUnixTimeUS);
}

DateTime Time::toLocalDateTime() const {
  const time_t seconds = static_cast<time_t>(getSeconds());
  struct tm tm;
  return fromTm(localtime_r(&seconds, &tm), FUnixTimeUS);
}

bool Time::setLocalDateTime(const DateTime& local) {
  struct tm tm = {};
  tm.tm_sec = local.FSecond;
  tm.tm_min = local.FMinute;
  tm.tm_hour = local.FHour;
  tm.tm_mday = local.FDay;
  tm.tm_mon = local.FMonth;
  tm.tm_year = local.FYear - 1900;
  // Let the C library decide: forcing standard time would shift every
  // summer time by the daylight-saving offset.
  tm.tm_isdst = -1;
  // mktime normalizes out-of-range fields, so day 32 rolls into the next month.
  const time_t seconds = mktime(&tm);
  if (seconds == static_cast<time_t>(-1)) return false;
  // The stored value becomes whole milliseconds, and any finer part of it is lost.
  fromMilliseconds(static_cast<uint64_t>(seconds) * 1000 + static_cast<uint64_t>(local.FMillisecond));
  return true;
}

std::string Time::format(const DateTime& dateTime, bool date, bool time, bool milliseconds) {
  std::string result;
  char buffer[64];
  if (date) {
    // FMonth is 0-based, hence the +1. The date part ends in a space, which stays even when time
    // is off.
    snprintf(buffer, sizeof(buffer), "%04i/%02i/%02i ", dateTime.FYear, dateTime.FMonth + 1,
             dateTime.FDay);
    result += buffer;
  }
  if (time) {
    snprintf(buffer, sizeof(buffer), "%02i:%02i:%02i", dateTime.FHour, dateTime.FMinute,
             dateTime.FSecond);
    result += buffer;
    // Milliseconds are written only together with the time: 9, 5, 7 and 42 ms give 09:05:07.042.
    if (milliseconds) {
      snprintf(buffer, sizeof(buffer), ".%03i", dateTime.FMillisecond);
      result += buffer;
    }
  }
  return result;
}

std::string Time::toLocalString(bool date, bool time, bool milliseconds) const {
  return format(toLocalDateTime(), date, time, milliseconds);
}

std::string Time::toUTCString(bool date, bool time, bool milliseconds) const {
  return format(toUTCDateTime(), date, time, milliseconds);
}

std::string Time::toRFC2822String() const {
  static const char* const dayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const monthNames[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // localtime_r need not read TZ itself, so the zone is refreshed first.
  tzset();
  const DateTime local = toLocalDateTime();
  std::string result;
  if (local.FWeekDay >= 0 && local.FWeekDay < 7) result += dayNames[local.FWeekDay];
  result += ", " + std::to_string(local.FDay) + " ";
  if (local.FMonth >= 0 && local.FMonth < 12) result += monthNames[local.FMonth];
  result += " " + std::to_string(local.FYear) + " ";
  char buffer[64];
  snprintf(buffer, sizeof(buffer), "%02i:%02i:%02i ", local.FHour, local.FMinute, local.FSecond);
  result += buffer;

  // The offset of the stored moment itself, so a date in the other half of
  // the daylight-saving year carries its own offset.
  const time_t moment = static_cast<time_t>(getSeconds());
  struct tm utc;
  struct tm localTm;
  long minutes = 0;
  if (gmtime_r(&moment, &utc) != nullptr && localtime_r(&moment, &localTm) != nullptr) {
    // With this, mktime reads the UTC fields as local time under the moment's own daylight-saving
    // state, so the gap is exactly the offset. At +0100, 12:00 UTC read as local is 11:00 UTC:
    // -3600 s, so -60 minutes.
    utc.tm_isdst = localTm.tm_isdst;
    minutes = static_cast<long>(difftime(mktime(&utc), moment) / 60);
  }
  // A zone east of UTC gives a negative gap, which is written with +: -60 gives +0100.
  if (minutes < 0) {
    snprintf(buffer, sizeof(buffer), "+%02li%02li", (-minutes) / 60, (-minutes) % 60);
  } else {
    snprintf(buffer, sizeof(buffer), "-%02li%02li", minutes / 60, minutes % 60);
  }
  result += buffer;
  return result;
}

}  // namespace Utils
