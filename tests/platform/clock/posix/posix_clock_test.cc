// The clock family's POSIX backend: local time follows TZ through the C library, the 12/24-hour
// setting comes from the environment's time locale, and how a locale's time pattern is read.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/clock/local_clock.h"
#include "platform/clock/local_time.h"
#include "platform/clock/posix/posix_clock.h"

namespace vantorel::platform {
namespace {

// Points the C library at a time zone for one test and back afterwards.
class ZoneTest : public ::testing::Test {
 protected:
  // A TZ that was never set is kept as nullopt, so TearDown unsets it instead of setting it empty.
  void SetUp() override {
    if (const char* zone = std::getenv("TZ")) savedZone_ = zone;
  }
  void TearDown() override {
    if (savedZone_) {
      setenv("TZ", savedZone_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // Without tzset the C library keeps the zone this test chose for the tests that follow.
    tzset();
  }
  // A failed assertion here returns only from this helper; the test itself goes on.
  static void UseZone(const char* zone) {
    ASSERT_EQ(setenv("TZ", zone, 1), 0);
    tzset();
  }

 private:
  std::optional<std::string> savedZone_;
};

TEST_F(ZoneTest, LocalTimeIsThePinnedInstantInTheZone) {
  struct Case {
    const char* zone = nullptr;
    UtcInstant instant;
    SYSTEMTIME expected{};
  };
  const Case cases[] = {
      {"UTC", {1580531696, 7}, {2020, 2, 6, 1, 4, 34, 56, 7}},
      {"Asia/Shanghai", {1580531696, 7}, {2020, 2, 6, 1, 12, 34, 56, 7}},
      {"Asia/Kolkata", {1580531696, 999}, {2020, 2, 6, 1, 10, 4, 56, 999}},
      {"America/New_York", {1580531696, 0}, {2020, 1, 5, 31, 23, 34, 56, 0}},
      {"America/New_York", {1593580496, 0}, {2020, 7, 3, 1, 1, 14, 56, 0}},  // daylight saving
  };
  for (const Case& c : cases) {
    UseZone(c.zone);
    // Pinning the instant leaves the zone as the only thing that varies between cases.
    const ScopedLocalClock pinned(c.instant, true);
    SYSTEMTIME now{};
    GetLocalTime(&now);
    const SYSTEMTIME& e = c.expected;
    EXPECT_EQ((std::array{now.wYear, now.wMonth, now.wDayOfWeek, now.wDay, now.wHour, now.wMinute,
                          now.wSecond, now.wMilliseconds}),
              (std::array{e.wYear, e.wMonth, e.wDayOfWeek, e.wDay, e.wHour, e.wMinute, e.wSecond,
                          e.wMilliseconds}))
        << c.zone << " " << c.instant.seconds;
  }
}

TEST_F(ZoneTest, FormattingWithoutADateUsesTheLocalTime) {
  UseZone("Asia/Kolkata");
  const ScopedLocalClock pinned({1580531696, 0}, true);
  char buffer[32];
  // A null SYSTEMTIME makes both calls format the pinned clock's local time. Each count includes
  // the terminator.
  ASSERT_EQ(GetDateFormatA(0, 0, nullptr, "yyyy-MM-dd", buffer, 32), 11);
  EXPECT_STREQ(buffer, "2020-02-01");
  ASSERT_EQ(GetTimeFormatA(0, 0, nullptr, "HH:mm:ss", buffer, 32), 9);
  EXPECT_STREQ(buffer, "10:04:56");
}

TEST(LocalClockTest, SystemClockSettingFallsBackToTheCLocale) {
  const char* saved = std::getenv("LC_ALL");
  const std::optional<std::string> savedAll =
      saved ? std::optional<std::string>(saved) : std::nullopt;
  // The C locale's time pattern uses a 24-hour hour.
  setenv("LC_ALL", "C", 1);
  EXPECT_TRUE(SystemLocalClock().Uses24HourClock());
  setenv("LC_ALL", "xx_NOWHERE.bogus", 1);  // cannot be loaded: the "C" locale stands in
  EXPECT_TRUE(SystemLocalClock().Uses24HourClock());
  // Restores LC_ALL, or removes it if it was unset before.
  if (savedAll) {
    setenv("LC_ALL", savedAll->c_str(), 1);
  } else {
    unsetenv("LC_ALL");
  }
}

TEST(LocalClockTest, TwelveHourPatternsAreThoseWithA12HourHour) {
  // %I, %l and %r count as 12-hour, also with the - flag or the O modifier. "%%" is a literal
  // percent sign, so "%%I" reads only %H. Neither an empty pattern nor a lone "%" counts.
  const std::pair<std::string_view, bool> cases[] = {
      {"%I:%M:%S %p", true}, {"%r", true},        {"%l:%M:%S %p", true}, {"%-I.%M", true},
      {"%OI:%OM", true},     {"%H:%M:%S", false}, {"%T", false},         {"%%I %H", false},
      {"", false},           {"%", false},
  };
  for (const auto& [pattern, twelveHour] : cases) {
    EXPECT_EQ(TimePatternUses12HourClock(pattern), twelveHour) << pattern;
  }
}

}  // namespace
}  // namespace vantorel::platform
