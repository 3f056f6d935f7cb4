/*
 * Checks the day-count date type, where the whole part counts days and the fraction is the time of
 * day. TextToDateTime reads calendar text and returns EarliestDateTime for anything it cannot
 * read. AddSeconds and SecondsBetween move and measure along the calendar, not along the raw
 * number. The later tests build their inputs with TextToDateTime, so a reading fault shows up
 * there too.
 */
#include "time/date_time.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using literals::operator""_gbk;

// 2020-02-01 12:34:56 as days since 1899-12-30.
constexpr DateTime kSample = 43862.0 + (12 * 3600 + 34 * 60 + 56) / 86400.0;

TEST(TextToDateTimeTest, ReadsEveryAcceptedSeparator) {
  // -1.25 is day -1 plus a quarter day: the sign goes with the day number, while the six hours
  // still count forward from that day's start.
  const std::pair<Text, DateTime> cases[] = {
      {Text("2020-02-01 12:34:56"), kSample},
      {Text("2020.2.1 12.34.56"), kSample},
      {Text("2020/02/01/12/34/56"), kSample},
      {Text("2020:2:1:12:34:56"), kSample},
      {Text("2020-2-1-12-34-56"), kSample},
      {"2020年2月1日12时34分56秒"_gbk, kSample},
      {"2020年2月1日12时34分56秒 and more"_gbk, kSample},
      {Text("20200201123456"), kSample},  // each group stops at its longest
      {Text("2020-02-01"), 43862.0},
      {Text("2020-2-1 12"), 43862.5},
      {Text("1970-01-01 08:00:00"), 25569.0 + 1.0 / 3},
      {Text("1970.01.01 08:00:00"), 25569.0 + 1.0 / 3},
      {Text("2000-02-29"), 36585.0},
      {Text("1899-12-29 06:00:00"), -1.25},
      {Text("100-01-01"), EarliestDateTime},
      {Text("9999-12-31 23:59:59"), 2958465.0 + 86399.0 / 86400},
  };
  // EXPECT_DOUBLE_EQ allows a few units in the last place because the time fraction comes from
  // division; View prints the text that failed.
  for (const auto& [text, expected] : cases) {
    EXPECT_DOUBLE_EQ(TextToDateTime(text), expected) << text.View();
  }
}

// Fields out of range, days a month lacks, non-leap 29ths, two-digit or five-digit years, stray
// spaces, text after the last digit group and named months all fail.
TEST(TextToDateTimeTest, UnreadableTextsGiveTheEarliestDateTime) {
  const Text cases[] = {
      Text(),
      Text("2020"),
      Text("99-12-31"),
      Text("10000-01-01"),
      Text("2020-13-01"),
      Text("2020-00-01"),
      Text("2020-02-30"),
      Text("2019-02-29"),
      Text("1900-02-29"),
      Text("2020-04-31"),
      Text("2020-02-01 24:00:00"),
      Text("2020-02-01 12:60:00"),
      Text("2020-02-01 12:34:60"),
      Text("2020-02-01 12:34:56 "),
      Text("2020-02-01 12:34:56Z"),
      Text("2020-02-01  12:34:56"),
      Text("2020-02-01T12:34:56"),
      Text("Feb 1 2020"),
      Text("2020-Feb-1 12:34:56"),
      "2020年2月1日 12时34分56秒"_gbk,
      "2020年2月1日12时34分56日"_gbk,
      "2020年02月01日 12:34:56"_gbk,
  };
  for (const Text& text : cases) {
    EXPECT_EQ(TextToDateTime(text), EarliestDateTime) << text.View();
  }
  // The failure value equals the reading of the earliest accepted text, so a result of
  // EarliestDateTime alone cannot tell the two apart.
  EXPECT_DOUBLE_EQ(EarliestDateTime, -657434.0);
}

TEST(AddSecondsTest, MovesAlongTheCalendarBothWays) {
  EXPECT_EQ(AddSeconds(kSample, 0), kSample);
  EXPECT_EQ(AddSeconds(EarliestDateTime, 0), EarliestDateTime);
  EXPECT_DOUBLE_EQ(AddSeconds(kSample, 86400), kSample + 1);
  // 45296 seconds is 12 h 34 min 56 s, the sample's time of day, so taking it away lands on
  // 43862.0, the start of that day.
  EXPECT_DOUBLE_EQ(AddSeconds(kSample, -45296), 43862.0);
  EXPECT_DOUBLE_EQ(AddSeconds(TextToDateTime("1970.01.01 08:00:00"), 1580531709),
                   TextToDateTime("2020-02-01 12:35:09"));
  // Before 1899-12-30 the fraction still counts forward into the day.
  EXPECT_DOUBLE_EQ(AddSeconds(TextToDateTime("1899-12-30 06:00:00"), -43200),
                   TextToDateTime("1899-12-29 18:00:00"));
  // Raw arithmetic would give -1.75 + 0.5 = -1.25, which is day -1 again; on the calendar the
  // result crosses into day 0 at 0.25.
  EXPECT_DOUBLE_EQ(AddSeconds(TextToDateTime("1899-12-29 18:00:00"), 43200),
                   TextToDateTime("1899-12-30 06:00:00"));
  EXPECT_DOUBLE_EQ(AddSeconds(EarliestDateTime, 86400 + 3600), TextToDateTime("100-01-02 01:00"));
}

TEST(SecondsBetweenTest, CountsWholeSecondsOnTheCalendar) {
  EXPECT_EQ(SecondsBetween(kSample, kSample), 0);
  EXPECT_EQ(SecondsBetween(EarliestDateTime, EarliestDateTime), 0);
  const DateTime base = TextToDateTime("1970-01-01 08:00:00");
  for (const std::int32_t seconds : {1, 59, 3600, 86399, 1580531709}) {
    EXPECT_EQ(SecondsBetween(AddSeconds(base, seconds), base), seconds) << seconds;
  }
  // The nudge against rounding error points up, so a later point before the earlier one comes out
  // one second short toward zero.
  EXPECT_EQ(SecondsBetween(AddSeconds(base, -1), base), 0);
  EXPECT_EQ(SecondsBetween(AddSeconds(base, -86401), base), -86400);
  // As raw numbers these points are two days apart (0.25 and -1.75); on the calendar they are 12
  // hours apart.
  EXPECT_EQ(
      SecondsBetween(TextToDateTime("1899-12-30 06:00:00"), TextToDateTime("1899-12-29 18:00:00")),
      43200);
  // Beyond the 32-bit range the count stops at its ends.
  EXPECT_EQ(SecondsBetween(TextToDateTime("9999-12-31"), EarliestDateTime),
            std::numeric_limits<std::int32_t>::max());
  // About 3.6 million days lie between the two ends, far more seconds than 2^31, so the count
  // clamps to the minimum.
  EXPECT_EQ(SecondsBetween(EarliestDateTime, TextToDateTime("9999-12-31")),
            std::numeric_limits<std::int32_t>::min());
  // A NaN point gives 0, not one of the clamped ends.
  EXPECT_EQ(SecondsBetween(std::numeric_limits<double>::quiet_NaN(), kSample), 0);
}

}  // namespace
}  // namespace vantorel
