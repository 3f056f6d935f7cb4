/*
 * Tests the narrow Windows-style date and time calls: picture formatting into a caller's buffer,
 * conversion between SYSTEMTIME and variant time, the 12/24-hour locale setting, and swapping the
 * current local clock. The formatting and locale calls return the count written including the
 * terminating NUL, or zero when they refuse. With a null buffer and zero capacity they return the
 * count needed instead. ScopedLocalClock installs a clock for the length of a scope, and
 * GetLocaleInfoA reads its 24-hour flag. Its destructor restores the clock that was current
 * before.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clock/local_clock.h"
#include "platform/clock/local_time.h"
#include "platform/codepage/code_page.h"

namespace vantorel::platform {
namespace {

// wDayOfWeek is deliberately wrong (3, a Wednesday): the formatting calls must work it out.
constexpr SYSTEMTIME kAfternoon{2020, 2, 3, 1, 14, 5, 9, 250};  // Saturday 2020-02-01
// Its day of week (0) is wrong for a Saturday too, and its year of 2009 makes the one- and
// two-letter year pictures show 9 and 09.
constexpr SYSTEMTIME kMorning{2009, 7, 0, 4, 9, 8, 7, 0};       // Saturday 2009-07-04
// 00:30 on the same Saturday: hour 12 on a 12-hour clock, 00 on a 24-hour one.
constexpr SYSTEMTIME kMidnight{2020, 2, 6, 1, 0, 30, 0, 0};
// Noon is 12 on both clocks and takes the afternoon marker.
constexpr SYSTEMTIME kNoon{2020, 2, 6, 1, 12, 0, 0, 0};

// Encodes UTF-16 text as code page 936 bytes so that pictures with Chinese characters reach the
// narrow calls. Two bytes per unit is enough for the characters used here, and the string is cut
// to the count returned. A failed conversion returns 0, which leaves the string empty.
std::string Gbk(std::u16string_view text) {
  std::string bytes(text.size() * 2, '\0');
  const std::int64_t count =
      WideCharToMultiByte(CP_GBK, 0, text.data(), static_cast<std::int64_t>(text.size()),
                          bytes.data(), static_cast<std::int64_t>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(count));
  return bytes;
}

// Selects which of the two formatting calls Format makes.
enum class Call { kDate, kTime };

// Returns nullopt when the call refuses. Otherwise it returns the text, after checking that the
// count includes exactly one terminator.
std::optional<std::string> Format(Call call, std::uint32_t flags, const SYSTEMTIME& value,
                                  const std::string& picture) {
  char buffer[64];
  const int written =
      call == Call::kDate
          ? GetDateFormatA(LOCALE_NEUTRAL, flags, &value, picture.c_str(), buffer, sizeof buffer)
          : GetTimeFormatA(LOCALE_NEUTRAL, flags, &value, picture.c_str(), buffer, sizeof buffer);
  if (written == 0) return std::nullopt;
  // For example, "2020-02-01 " is 11 characters, so written must be 12.
  EXPECT_EQ(static_cast<std::size_t>(written), std::strlen(buffer) + 1) << picture;
  return std::string(buffer);
}

struct PictureCase {
  Call call;
  SYSTEMTIME value;
  std::uint32_t flags;
  std::string picture;
  std::string expected;
};

TEST(FormatPictureTest, PicturesAsTheyAreDocumented) {
  // A date call copies time letters literally and a time call copies date letters, so "hh:mm:ss
  // tt" comes out unchanged from a date call. Quoted text is literal, two quotes make one quote,
  // and an unclosed quote runs to the end ("d 'MM" gives "1 MM"). One y shows the year modulo 100
  // without a leading zero, so year 100 gives "0". Runs of y, d and M longer than the longest form
  // use that longest form. TIME_FORCE24HOURFORMAT makes h format like H.
  const PictureCase cases[] = {
      {Call::kDate, kAfternoon, 0, "yyyy-MM-dd ", "2020-02-01 "},
      {Call::kDate, kMorning, 0, "d/M/y", "4/7/9"},
      {Call::kDate, kMorning, 0, "dd.MM.yy", "04.07.09"},
      {Call::kDate, kAfternoon, 0, "y|yy|yyy|yyyy|yyyyy", "20|20|2020|2020|2020"},
      {Call::kDate, SYSTEMTIME{100, 1, 0, 1, 0, 0, 0, 0}, 0, "yyyy y", "0100 0"},
      {Call::kDate, kAfternoon, 0, "ddd dddd ddddd", "Sat Saturday Saturday"},
      {Call::kDate, kAfternoon, 0, "MMM MMMM MMMMM", "Feb February February"},
      {Call::kDate, kAfternoon, 0, "hh:mm:ss tt", "hh:mm:ss tt"},
      {Call::kDate, kAfternoon, 0, "'yyyy' yyyy", "yyyy 2020"},
      {Call::kDate, kAfternoon, 0, "'It''s' d", "It's 1"},
      {Call::kDate, kAfternoon, 0, "''d''", "'1'"},
      {Call::kDate, kAfternoon, 0, "d 'MM", "1 MM"},
      {Call::kDate, kAfternoon, 0, Gbk(u"yyyy年M月d日"), Gbk(u"2020年2月1日")},
      // The second byte of this character is 'd' and must not be read as a picture letter.
      {Call::kDate, kAfternoon, 0, Gbk(u"癲d"), Gbk(u"癲1")},
      {Call::kTime, kAfternoon, 0, "hh:mm:ss", "02:05:09"},
      {Call::kTime, kAfternoon, 0, "h:m:s", "2:5:9"},
      {Call::kTime, kAfternoon, 0, "HH:mm:ss", "14:05:09"},
      {Call::kTime, kMorning, 0, "H hhh HHH", "9 09 09"},
      {Call::kTime, kAfternoon, 0, "t tt ttt", "P PM PM"},
      {Call::kTime, kMidnight, 0, "h:mm tt|HH", "12:30 AM|00"},
      {Call::kTime, kNoon, 0, "hh t", "12 P"},
      {Call::kTime, kAfternoon, TIME_FORCE24HOURFORMAT, "hh:mm:ss", "14:05:09"},
      {Call::kTime, kMidnight, TIME_FORCE24HOURFORMAT, "h:mm", "0:30"},
      {Call::kTime, kAfternoon, 0, "d M y 'h'", "d M y h"},
  };
  for (const PictureCase& c : cases) {
    // The picture is streamed so that a failure names the case.
    EXPECT_EQ(Format(c.call, c.flags, c.value, c.picture), c.expected) << c.picture;
  }
}

TEST(FormatPictureTest, BufferSizesFollowTheCallsTheyReplace) {
  constexpr std::string_view kExpected = "2020-02-01";
  char buffer[16];
  // Filling the buffer lets the check after the refused call detect any byte it wrote.
  std::memset(buffer, '#', sizeof buffer);

  // The ten characters of "2020-02-01" plus the terminator make 11.
  EXPECT_EQ(GetDateFormatA(LOCALE_NEUTRAL, 0, &kAfternoon, "yyyy-MM-dd", nullptr, 0), 11);
  // A capacity of one short is refused outright, with no cut text written.
  EXPECT_EQ(GetDateFormatA(LOCALE_NEUTRAL, 0, &kAfternoon, "yyyy-MM-dd", buffer, 10), 0);
  EXPECT_EQ(std::string_view(buffer, sizeof buffer), std::string(sizeof buffer, '#'));
  EXPECT_EQ(GetDateFormatA(LOCALE_NEUTRAL, 0, &kAfternoon, "yyyy-MM-dd", buffer, 11), 11);
  EXPECT_EQ(std::string_view(buffer), kExpected);

  // "14:05" needs 6 bytes, so a capacity of 5 is refused.
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &kAfternoon, "HH:mm", buffer, 5), 0);
  EXPECT_EQ(GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &kAfternoon, "HH:mm", buffer, 6), 6);
  EXPECT_EQ(std::string_view(buffer), "14:05");
}

TEST(FormatPictureTest, RefusesWhatItCannotFormat) {
  char buffer[32];
  const SYSTEMTIME thirteenthMonth{2020, 13, 0, 1, 0, 0, 0, 0};
  const SYSTEMTIME thirtiethOfFebruary{2020, 2, 0, 30, 0, 0, 0, 0};
  const SYSTEMTIME hour24{2020, 2, 0, 1, 24, 0, 0, 0};
  // Month 13, 30 February and hour 24 are out of range, so these calls return 0.
  EXPECT_EQ(GetDateFormatA(0, 0, &thirteenthMonth, "d", buffer, 32), 0);
  EXPECT_EQ(GetDateFormatA(0, 0, &thirtiethOfFebruary, "d", buffer, 32), 0);
  EXPECT_EQ(GetTimeFormatA(0, 0, &hour24, "H", buffer, 32), 0);
  // The date of a time call and the time of a date call are not looked at.
  EXPECT_EQ(GetTimeFormatA(0, 0, &thirteenthMonth, "H", buffer, 32), 2);
  EXPECT_EQ(GetDateFormatA(0, 0, &hour24, "d", buffer, 32), 2);

  // These calls are refused for a null picture, flags the call does not take, a locale other than
  // the ones accepted above, and a negative capacity.
  EXPECT_EQ(GetDateFormatA(0, 0, &kAfternoon, nullptr, buffer, 32), 0);
  EXPECT_EQ(GetDateFormatA(0, 1, &kAfternoon, "d", buffer, 32), 0);
  EXPECT_EQ(GetTimeFormatA(0, 2, &kAfternoon, "H", buffer, 32), 0);
  EXPECT_EQ(GetDateFormatA(0x0409, 0, &kAfternoon, "d", buffer, 32), 0);
  EXPECT_EQ(GetDateFormatA(0, 0, &kAfternoon, "d", buffer, -1), 0);
}

struct VariantCase {
  double variantTime;
  std::optional<SYSTEMTIME> expected;  // nullopt: rejected
};

TEST(VariantTimeToSystemTimeTest, ConvertsTheYears100To9999AndNothingElse) {
  const VariantCase cases[] = {
      {0.0, SYSTEMTIME{1899, 12, 6, 30, 0, 0, 0, 0}},
      {-1.25, SYSTEMTIME{1899, 12, 5, 29, 6, 0, 0, 0}},
      {43862.5, SYSTEMTIME{2020, 2, 6, 1, 12, 0, 0, 0}},
      // Rounded to the nearest second: 12:34:55.6 and 12:34:56.4 are both 12:34:56.
      {43862 + 45295.6 / 86400, SYSTEMTIME{2020, 2, 6, 1, 12, 34, 56, 0}},
      {43862 + 45296.4 / 86400, SYSTEMTIME{2020, 2, 6, 1, 12, 34, 56, 0}},
      {43862 + 86399.6 / 86400, SYSTEMTIME{2020, 2, 0, 2, 0, 0, 0, 0}},
      {-657434.0, SYSTEMTIME{100, 1, 5, 1, 0, 0, 0, 0}},
      {-657434.5, SYSTEMTIME{100, 1, 5, 1, 12, 0, 0, 0}},
      {2958465.0 + 86399.0 / 86400, SYSTEMTIME{9999, 12, 5, 31, 23, 59, 59, 0}},
      {-657435.0, std::nullopt},
      {2958465.0 + 86399.7 / 86400, std::nullopt},  // rounds into the year 10000
      {2958466.0, std::nullopt},
      {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
      {std::numeric_limits<double>::infinity(), std::nullopt},
      {-std::numeric_limits<double>::infinity(), std::nullopt},
  };
  for (const VariantCase& c : cases) {
    // Every field starts at 1, so a field the call fails to set shows up as a mismatch. This
    // includes wDayOfWeek, which the call must compute.
    SYSTEMTIME actual{1, 1, 1, 1, 1, 1, 1, 1};
    const int result = VariantTimeToSystemTime(c.variantTime, &actual);
    // Stops the test at the first wrong verdict, before a missing expectation would be
    // dereferenced.
    ASSERT_EQ(result, c.expected ? 1 : 0) << c.variantTime;
    if (!c.expected) continue;
    const SYSTEMTIME& e = *c.expected;
    EXPECT_EQ((std::array{actual.wYear, actual.wMonth, actual.wDayOfWeek, actual.wDay, actual.wHour,
                          actual.wMinute, actual.wSecond, actual.wMilliseconds}),
              (std::array{e.wYear, e.wMonth, e.wDayOfWeek, e.wDay, e.wHour, e.wMinute, e.wSecond,
                          e.wMilliseconds}))
        << c.variantTime;
  }
}

// These round trips compare the date and time only, because the inputs carry 0 as a placeholder
// day of week.
TEST(SystemTimeToVariantTimeTest, IsTheInverseOnBothSidesOfTheZeroDay) {
  const SYSTEMTIME times[] = {
      {2020, 2, 0, 1, 12, 34, 56, 0},
      {1899, 12, 0, 29, 6, 0, 0, 0},
      {100, 1, 0, 1, 0, 0, 0, 0},
      {9999, 12, 0, 31, 23, 59, 59, 0},
  };
  for (const SYSTEMTIME& time : times) {
    double variantTime = 0;
    ASSERT_EQ(SystemTimeToVariantTime(&time, &variantTime), 1) << time.wYear;
    SYSTEMTIME back{};
    ASSERT_EQ(VariantTimeToSystemTime(variantTime, &back), 1) << variantTime;
    EXPECT_EQ(
        (std::array{back.wYear, back.wMonth, back.wDay, back.wHour, back.wMinute, back.wSecond}),
        (std::array{time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute, time.wSecond}));
  }
  double variantTime = 0;
  const SYSTEMTIME sample{1899, 12, 0, 29, 6, 0, 0, 0};
  SystemTimeToVariantTime(&sample, &variantTime);
  // The fraction extends away from zero: day -1 plus a quarter day is -1.25, not -0.75.
  EXPECT_EQ(variantTime, -1.25);

  // These inputs are rejected: year 99 is below the range, year 10000 is above it, 2019 is not a
  // leap year, and minute 60 is out of range.
  const SYSTEMTIME rejected[] = {
      {99, 12, 0, 31, 0, 0, 0, 0},
      {10000, 1, 0, 1, 0, 0, 0, 0},
      {2019, 2, 0, 29, 0, 0, 0, 0},
      {2020, 2, 0, 1, 0, 60, 0, 0},
  };
  for (const SYSTEMTIME& time : rejected) {
    EXPECT_EQ(SystemTimeToVariantTime(&time, &variantTime), 0) << time.wYear;
  }
}

TEST(GetLocaleInfoATest, WritesTheClockSettingIntoTheCallersBuffer) {
  // The trailing spaces show that only the digit and its terminator are written.
  char buffer[4] = {' ', ' ', ' ', ' '};
  {
    // Pins instant 0 with the 24-hour flag set. LOCALE_ITIME then reports "1", and the 12-hour
    // flag reports "0".
    const ScopedLocalClock pinned({0, 0}, true);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_NEUTRAL, LOCALE_ITIME, buffer, 4), 2);
    EXPECT_EQ(std::string_view(buffer, 4), std::string_view("1\0  ", 4));
  }
  {
    const ScopedLocalClock pinned({0, 0}, false);
    EXPECT_EQ(GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_ITIME, buffer, 4), 2);
    EXPECT_EQ(std::string_view(buffer, 2), std::string_view("0\0", 2));

    // A null buffer with zero capacity asks for the size: one digit plus the terminator.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_NEUTRAL, LOCALE_ITIME, nullptr, 0), 2);
    char tooSmall[1] = {'#'};
    // A one-byte buffer cannot hold both, so the call fails and leaves the byte untouched.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_NEUTRAL, LOCALE_ITIME, tooSmall, 1), 0);
    EXPECT_EQ(tooSmall[0], '#');
    // An unknown info type and an unaccepted locale are each refused.
    EXPECT_EQ(GetLocaleInfoA(LOCALE_NEUTRAL, 0x24, buffer, 4), 0);
    EXPECT_EQ(GetLocaleInfoA(0x0409, LOCALE_ITIME, buffer, 4), 0);
  }
}

TEST(LocalClockTest, ScopedClocksNestAndRestore) {
  const LocalClock* system = &SystemLocalClock();
  EXPECT_EQ(&CurrentLocalClock(), system);
  {
    const ScopedLocalClock outer({100, 1}, false);
    EXPECT_EQ(CurrentLocalClock().NowUtc().seconds, 100);
    EXPECT_FALSE(CurrentLocalClock().Uses24HourClock());
    {
      const PinnedLocalClock inner({200, 2}, true);
      // Here the scope installs an existing clock rather than building one. Because use is
      // declared after inner, it is destroyed first, which restores the outer clock before inner
      // goes away.
      const ScopedLocalClock use(inner);
      EXPECT_EQ(&CurrentLocalClock(), &inner);
      EXPECT_EQ(CurrentLocalClock().NowUtc().milliseconds, 2);
    }
    EXPECT_EQ(CurrentLocalClock().NowUtc().seconds, 100);
  }
  EXPECT_EQ(&CurrentLocalClock(), system);
}

TEST(LocalClockTest, SystemClockReadsTheRealTime) {
  // Reading std::time on both sides brackets the clock's whole seconds.
  const std::time_t before = std::time(nullptr);
  const UtcInstant now = SystemLocalClock().NowUtc();
  const std::time_t after = std::time(nullptr);
  EXPECT_GE(now.seconds, before);
  EXPECT_LE(now.seconds, after);
  EXPECT_GE(now.milliseconds, 0);
  EXPECT_LE(now.milliseconds, 999);
}

}  // namespace
}  // namespace vantorel::platform
