/*
 * Tests Utils::Time: unit conversions, breakdown into a DateTime, formatting, and the local, UTC
 * and RFC 2822 strings. Tests that depend on the zone hold a ScopedTimeZone. It sets TZ for its
 * lifetime and, when it goes out of scope, restores the earlier value, or removes TZ if none was
 * set.
 */
#include "Time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Sets TZ for one test and puts the old value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = getenv("TZ");
    if (old != nullptr) FOld = old, FHadOld = true;
    setenv("TZ", zone, 1);
    // tzset makes the C library reread TZ; without it the local-time calls could keep using the
    // previous zone.
    tzset();
  }
  ~ScopedTimeZone() {
    if (FHadOld) setenv("TZ", FOld.c_str(), 1); else unsetenv("TZ");
    tzset();
  }

 private:
  std::string FOld;
  bool FHadOld = false;
};

// 2024-01-31 12:34:56.789 UTC, a Wednesday.
const uint64_t kSample = 1706704496789000ull;

}  // namespace

TEST(Time, ValueAccessors) {
  Utils::Time unset;
  EXPECT_EQ(unset.getMicroseconds(), 0u);
  EXPECT_EQ(unset.getSeconds(), 0u);
  Utils::Time t;
  t.fromSeconds(3);
  EXPECT_EQ(t.getMilliseconds(), 3000u);
  t.fromMilliseconds(1500);
  EXPECT_EQ(t.getSeconds(), 1u);
  t.fromMicroseconds(7);
  EXPECT_EQ(t.getMicroseconds(), 7u);
  Utils::Time now(true);
  EXPECT_GT(now.getSeconds(), 1700000000u);
}

TEST(Time, BreakdownTruncatesMilliseconds) {
  ScopedTimeZone zone("UTC");
  // 1999999 microseconds is 1 s plus 999.999 ms, and the millisecond field holds 999, truncated
  // rather than rounded. 1970-01-01 was a Thursday, weekday 4 counting from Sunday as 0, and month
  // 0 is January.
  const Utils::DateTime d = Utils::Time(uint64_t{1999999}).toUTCDateTime();
  EXPECT_EQ(d.FSecond, 1);
  EXPECT_EQ(d.FMillisecond, 999);
  EXPECT_EQ(d.FYear, 1970);
  EXPECT_EQ(d.FMonth, 0);
  EXPECT_EQ(d.FWeekDay, 4);
}

TEST(Time, FormatPieces) {
  Utils::DateTime d;
  d.FYear = 2024; d.FMonth = 0; d.FDay = 31; d.FHour = 12; d.FMinute = 34; d.FSecond = 56;
  d.FMillisecond = 7;
  // The date part ends in a space even with no time after it, and milliseconds print only
  // alongside the time.
  EXPECT_EQ(Utils::Time::format(d, true, false, false), "2024/01/31 ");
  EXPECT_EQ(Utils::Time::format(d, false, true, false), "12:34:56");
  EXPECT_EQ(Utils::Time::format(d, false, true, true), "12:34:56.007");
  EXPECT_EQ(Utils::Time::format(d, true, true, false), "2024/01/31 12:34:56");
  EXPECT_EQ(Utils::Time::format(d, false, false, true), "");
  // Months are stored from 0 and printed plus one, while the day prints as stored, so a default
  // DateTime gives month 01 and day 00.
  EXPECT_EQ(Utils::Time::format(Utils::DateTime(), true, true, true), "0000/01/00 00:00:00.000");
}

TEST(Time, LocalAndUTCStringsFollowTheZone) {
  // In POSIX TZ syntax UTC-1 lies one hour east of UTC and EST5 five hours west. The UTC string
  // stays the same in every zone, and a zero offset prints as -0000.
  const struct { const char* zone; const char* local; const char* rfc; } cases[] = {
      {"UTC", "2024/01/31 12:34:56.789", "Wed, 31 Jan 2024 12:34:56 -0000"},
      {"UTC-1", "2024/01/31 13:34:56.789", "Wed, 31 Jan 2024 13:34:56 +0100"},
      {"EST5", "2024/01/31 07:34:56.789", "Wed, 31 Jan 2024 07:34:56 -0500"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    Utils::Time t(kSample);
    EXPECT_EQ(t.toLocalString(true, true, true), c.local) << c.zone;
    EXPECT_EQ(t.toUTCString(true, true, true), "2024/01/31 12:34:56.789") << c.zone;
    EXPECT_EQ(t.toRFC2822String(), c.rfc) << c.zone;
  }
}

TEST(Time, RFC2822DayHasNoLeadingZero) {
  ScopedTimeZone zone("UTC");
  Utils::Time t;
  t.fromSeconds(1704067200);  // 2024-01-01 00:00:00 UTC, a Monday
  EXPECT_EQ(t.toRFC2822String(), "Mon, 1 Jan 2024 00:00:00 -0000");
}

TEST(Time, RFC2822OffsetIsTheStoredMoments) {
  // Central Europe: +0100 in winter, +0200 in summer, whatever today is.
  ScopedTimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  Utils::Time winter(kSample);
  Utils::Time summer;
  summer.fromSeconds(1719835200);  // 2024-07-01 12:00:00 UTC
  EXPECT_EQ(winter.toRFC2822String(), "Wed, 31 Jan 2024 13:34:56 +0100");
  EXPECT_EQ(summer.toRFC2822String(), "Mon, 1 Jul 2024 14:00:00 +0200");
}

TEST(Time, SetLocalDateTimeRoundTrips) {
  const char* zones[] = {"UTC", "EST5", "CET-1CEST,M3.5.0,M10.5.0/3"};
  const uint64_t values[] = {kSample, 1719835200123000ull};  // winter and summer
  for (const char* z : zones) {
    ScopedTimeZone zone(z);
    for (uint64_t v : values) {
      Utils::Time original(v);
      Utils::Time copy;
      // The round trip must keep the milliseconds and hold on both sides of the summer-time
      // change, as the 123 ms of the July value shows.
      ASSERT_TRUE(copy.setLocalDateTime(original.toLocalDateTime()));
      EXPECT_EQ(copy.getMilliseconds(), original.getMilliseconds()) << z;
    }
  }
}
