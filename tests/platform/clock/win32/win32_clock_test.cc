// The clock family's Windows backend: the 12/24-hour setting follows the user's time picture as it
// changes, local time agrees with the system's own, and the system's zone is read with the rules of
// the instant's year, the years before 1601 and up to 30827 included.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// The family's interface comes before <windows.h>, whose macros would rewrite its constants.
// clang-format off
#include "platform/clock/local_clock.h"
#include "platform/clock/local_time.h"
#include "platform/clock/win32/win32_clock.h"
#include <windows.h>
// clang-format on

namespace vantorel::platform {
namespace {

// A picture or a zone name for a failure message; they are ASCII.
std::string Narrow(std::wstring_view text) {
  return std::string(text.begin(), text.end());
}

TEST(TimePictureTest, TheFirstHourOutsideQuotesDecides) {
  const std::pair<std::wstring_view, std::optional<bool>> cases[] = {
      {L"h:mm:ss tt", true}, {L"tt hh:mm", true},      {L"HH:mm:ss", false},
      {L"H.mm", false},      {L"'h' H:mm", false},     {L"'It''s' h", true},
      {L"''H h", false},     {L"mm:ss", std::nullopt}, {L"'HH' mm", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& [picture, twelveHour] : cases) {
    EXPECT_EQ(TimePictureUses12HourClock(picture), twelveHour) << Narrow(picture);
  }
}

std::wstring UserTimePicture() {
  wchar_t picture[128] = {};
  GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, picture, 128);
  return picture;
}

// Whether the system itself, formatting 13:00 by the user's time picture, shows "13".
bool SystemShowsThirteen() {
  ::SYSTEMTIME oneInTheAfternoon{};
  oneInTheAfternoon.wYear = 2020;
  oneInTheAfternoon.wMonth = 2;
  oneInTheAfternoon.wDay = 1;
  oneInTheAfternoon.wHour = 13;
  wchar_t text[128] = {};
  EXPECT_GT(GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, 0, &oneInTheAfternoon, nullptr, text, 128),
            0);
  return std::wstring_view(text).find(L"13") != std::wstring_view::npos;
}

// Changes the user's time picture for the test and puts the one before back afterwards.
class UserTimePictureTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = UserTimePicture(); }
  void TearDown() override {
    if (!saved_.empty()) SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, saved_.c_str());
  }
  std::wstring saved_;
};

TEST_F(UserTimePictureTest, TheSettingFollowsThePictureAsTheUserChangesIt) {
  ASSERT_FALSE(saved_.empty());
  // The user's own picture, whatever it is, reads as the system reads it.
  EXPECT_EQ(SystemLocalClock().Uses24HourClock(), SystemShowsThirteen()) << Narrow(saved_);

  const std::pair<const wchar_t*, bool> pictures[] = {
      {L"HH:mm:ss", true}, {L"h:mm:ss tt", false}, {L"'h' H.mm", true}, {L"tt hh:mm", false}};
  for (const auto& [picture, uses24Hour] : pictures) {
    ASSERT_TRUE(SetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, picture));
    const std::string shown = Narrow(picture);
    EXPECT_EQ(SystemLocalClock().Uses24HourClock(), uses24Hour) << shown;
    EXPECT_EQ(SystemShowsThirteen(), uses24Hour) << shown;
    char setting[2] = {};
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, setting, 2), 2);
    EXPECT_EQ(setting[0], uses24Hour ? '1' : '0') << shown;
  }
}

// The local date and time of the system's SYSTEMTIME or the family's, on one scale.
template <typename Time>
std::chrono::sys_time<std::chrono::milliseconds> TimePoint(const Time& t) {
  using namespace std::chrono;
  return sys_days{std::chrono::year{t.wYear} / t.wMonth / t.wDay} + hours{t.wHour} +
         minutes{t.wMinute} + seconds{t.wSecond} + milliseconds{t.wMilliseconds};
}

TEST(LocalNowTest, AgreesWithTheSystemsLocalTime) {
  ::SYSTEMTIME before{};
  ::SYSTEMTIME after{};
  SYSTEMTIME now{};
  ::GetLocalTime(&before);
  GetLocalTime(&now);
  ::GetLocalTime(&after);
  // Both read the same system time, so ours lies between the system's readings to the millisecond.
  EXPECT_GE(TimePoint(now), TimePoint(before));
  EXPECT_LE(TimePoint(now), TimePoint(after));
  EXPECT_TRUE(now.wDayOfWeek == before.wDayOfWeek || now.wDayOfWeek == after.wDayOfWeek);
}

std::wstring CurrentZoneName() {
  DYNAMIC_TIME_ZONE_INFORMATION zone{};
  GetDynamicTimeZoneInformation(&zone);
  return zone.TimeZoneKeyName;
}

struct ZoneCase {
  const wchar_t* zone = nullptr;  // the system's name for it
  UtcInstant instant;
  std::optional<SYSTEMTIME> expected;  // nullopt: outside the years a SYSTEMTIME holds
};

// The zone is the machine's: each case runs where the machine is set to its zone (under Wine, TZ
// of the Unix environment chooses it).
TEST(ZoneTest, LocalTimeFollowsTheZonesRulesForTheYear) {
  const ZoneCase cases[] = {
      // Daylight saving starts and ends on the dates of the year's rules, to the second.
      {L"Eastern Standard Time", {1583650799, 0}, SYSTEMTIME{2020, 3, 0, 8, 1, 59, 59, 0}},
      {L"Eastern Standard Time", {1583650800, 0}, SYSTEMTIME{2020, 3, 0, 8, 3, 0, 0, 0}},
      {L"Eastern Standard Time", {1604210399, 0}, SYSTEMTIME{2020, 11, 0, 1, 1, 59, 59, 0}},
      {L"Eastern Standard Time", {1604210400, 0}, SYSTEMTIME{2020, 11, 0, 1, 1, 0, 0, 0}},
      // In 2006 daylight saving started in April, not in March as it does now.
      {L"Eastern Standard Time", {1142856000, 0}, SYSTEMTIME{2006, 3, 1, 20, 7, 0, 0, 0}},
      // Before 1601, where the system's own conversion stops, and the first and last local
      // seconds a SYSTEMTIME holds.
      {L"Eastern Standard Time", {-14830516800, 250}, SYSTEMTIME{1500, 1, 1, 15, 7, 0, 0, 250}},
      {L"Eastern Standard Time", {-62135578801, 0}, std::nullopt},
      {L"Eastern Standard Time", {-62135578800, 0}, SYSTEMTIME{1, 1, 1, 1, 0, 0, 0, 0}},
      {L"Eastern Standard Time",
       {910670533199, 999},
       SYSTEMTIME{30827, 12, 5, 31, 23, 59, 59, 999}},
      {L"Eastern Standard Time", {910670533200, 0}, std::nullopt},
      // Southern summer runs across the new year.
      {L"AUS Eastern Standard Time", {1609419600, 0}, SYSTEMTIME{2021, 1, 5, 1, 0, 0, 0, 0}},
      {L"AUS Eastern Standard Time", {1594814400, 0}, SYSTEMTIME{2020, 7, 3, 15, 22, 0, 0, 0}},
      {L"AUS Eastern Standard Time", {1617465599, 0}, SYSTEMTIME{2021, 4, 0, 4, 2, 59, 59, 0}},
      {L"AUS Eastern Standard Time", {1617465600, 0}, SYSTEMTIME{2021, 4, 0, 4, 2, 0, 0, 0}},
      {L"China Standard Time", {-62135596800, 0}, SYSTEMTIME{1, 1, 1, 1, 8, 0, 0, 0}},
      {L"China Standard Time", {910670486399, 0}, SYSTEMTIME{30827, 12, 5, 31, 23, 59, 59, 0}},
      {L"China Standard Time", {910670486400, 0}, std::nullopt},
  };
  const std::wstring zone = CurrentZoneName();
  int ran = 0;
  for (const ZoneCase& c : cases) {
    if (zone != c.zone) continue;
    ++ran;
    SYSTEMTIME local{9, 9, 9, 9, 9, 9, 9, 9};
    const bool placed = UtcToLocalTime(c.instant, &local);
    ASSERT_EQ(placed, c.expected.has_value()) << c.instant.seconds;
    if (!placed) continue;
    const SYSTEMTIME& e = *c.expected;
    EXPECT_EQ((std::array{local.wYear, local.wMonth, local.wDayOfWeek, local.wDay, local.wHour,
                          local.wMinute, local.wSecond, local.wMilliseconds}),
              (std::array{e.wYear, e.wMonth, e.wDayOfWeek, e.wDay, e.wHour, e.wMinute, e.wSecond,
                          e.wMilliseconds}))
        << c.instant.seconds;
  }
  if (ran == 0) {
    GTEST_SKIP() << "no cases for this machine's zone, " << Narrow(zone);
  }
}

TEST(ZoneTest, RefusesInstantsNoZoneCanPlace) {
  constexpr std::int64_t kTwoDays = std::int64_t{2} * 86400;
  SYSTEMTIME local{};
  EXPECT_FALSE(UtcToLocalTime({-62135596800 - kTwoDays, 0}, &local));  // 0000-12-30
  EXPECT_FALSE(UtcToLocalTime({910670486400 + kTwoDays, 0}, &local));  // 30828-01-02
  EXPECT_FALSE(UtcToLocalTime({std::numeric_limits<std::int64_t>::min(), 0}, &local));
  EXPECT_FALSE(UtcToLocalTime({std::numeric_limits<std::int64_t>::max(), 0}, &local));
  EXPECT_FALSE(UtcToLocalTime({0, 1000}, &local));
  EXPECT_FALSE(UtcToLocalTime({0, -1}, &local));
  EXPECT_TRUE(UtcToLocalTime({0, 999}, &local));
  EXPECT_EQ(local.wMilliseconds, 999);
}

}  // namespace
}  // namespace vantorel::platform
