/*
 * Checks FormatDateTimeLocal and QueryLocale24Hour. FormatDateTimeLocal writes the date part and
 * the time part of a day count with pictures such as yyyy-MM-dd and h:mm tt, joins them with one
 * space and trims the result. QueryLocale24Hour reports the pinned clock's setting as 1 or 0.
 */
#include "time/locale_format.h"

#include <gtest/gtest.h>

#include <limits>

#include "platform/clock/local_clock.h"
#include "time/date_time.h"

namespace vantorel {
namespace {

// An afternoon hour, so 24-hour and 12-hour pictures differ: 14 against 02.
const DateTime kAfternoon = TextToDateTime("2020-02-01 14:05:09");

TEST(FormatDateTimeLocalTest, JoinsTheDateAndTimePartsWithOneSpace) {
  struct Case {
    const char* datePicture;
    const char* timePicture;
    bool force24Hour;
    const char* expected;
  };
  const Case cases[] = {
      {"yyyy-MM-dd ", "HH:mm:ss", false, "2020-02-01  14:05:09"},
      {"yyyy-MM-dd ", "hh:mm:ss", false, "2020-02-01  02:05:09"},
      {"yyyy-MM-dd ", "hh:mm:ss", true, "2020-02-01  14:05:09"},
      {"yyyy-MM-dd", "h:mm tt", false, "2020-02-01 2:05 PM"},
      // A picture of fewer than three characters leaves its part out, and the trim takes the
      // space that stood for it.
      {"yy", "HH:mm:ss", false, "14:05:09"},
      {"yyyy-MM-dd", "HH", false, "2020-02-01"},
      {"", "", false, ""},
      // A part longer than the 49 characters the buffer holds is left out.
      {"dddd dddd dddd dddd dddd dddd dddd dddd", "HH:mm", false, "14:05"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FormatDateTimeLocal(kAfternoon, c.datePicture, c.timePicture, c.force24Hour),
              Text(c.expected))
        << c.datePicture << "|" << c.timePicture;
  }
}

TEST(FormatDateTimeLocalTest, ValuesOutsideTheCalendarGiveTheEmptyText) {
  // The earliest value still formats, with its year padded to four digits.
  EXPECT_EQ(FormatDateTimeLocal(EarliestDateTime, "yyyy-MM-dd", "HH:mm:ss"),
            Text("0100-01-01 00:00:00"));
  EXPECT_EQ(FormatDateTimeLocal(EarliestDateTime - 1, "yyyy-MM-dd", "HH:mm:ss"), Text());
  // 2958466 is one day past the last day, 2958465.
  EXPECT_EQ(FormatDateTimeLocal(2958466.0, "yyyy-MM-dd", "HH:mm:ss"), Text());
  EXPECT_EQ(FormatDateTimeLocal(std::numeric_limits<double>::quiet_NaN(), "yyyy", "HH:mm"), Text());
}

TEST(QueryLocale24HourTest, ReadsTheClockSetting) {
  {
    // Each pinned clock lives only inside its braces, so the second block reads its own setting.
    const platform::ScopedLocalClock pinned({0, 0}, true);
    EXPECT_EQ(QueryLocale24Hour(), 1);
  }
  {
    const platform::ScopedLocalClock pinned({0, 0}, false);
    EXPECT_EQ(QueryLocale24Hour(), 0);
  }
}

}  // namespace
}  // namespace vantorel
