// The time stamp in the machine's own zone. CTest runs this binary once per zone of the table
// below (see tests/CMakeLists.txt); in any other zone these tests are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/clock/local_clock.h"
#include "time/date_time.h"
#include "time/timestamps.h"

namespace vantorel {
namespace {

struct Instant {
  platform::UtcInstant utc;
  const char* timestamp;  // its 13-digit timestamp
};

const Instant kInstants[] = {
    {{1580531696, 123}, "1580531696123"},  // 2020-02-01 04:34:56.123 UTC, winter
    {{1593580496, 7}, "1593580496007"},    // 2020-07-01 05:14:56.007 UTC, summer
    {{1583650799, 999}, "1583650799999"},  // the last second before New York's clocks go forward
    {{1583650800, 0}, "1583650800000"},    // and the first after
};

// Local time of each instant above, as the script path writes it.
const std::map<std::string, std::vector<std::string>> kLocalTimes = {
    {"Asia/Shanghai",
     {"2020-2-1 12:34:56", "2020-7-1 13:14:56", "2020-3-8 14:59:59", "2020-3-8 15:00:00"}},
    {"UTC", {"2020-2-1 04:34:56", "2020-7-1 05:14:56", "2020-3-8 06:59:59", "2020-3-8 07:00:00"}},
    {"America/New_York",
     {"2020-1-31 23:34:56", "2020-7-1 01:14:56", "2020-3-8 01:59:59", "2020-3-8 03:00:00"}},
    {"Asia/Kolkata",
     {"2020-2-1 10:04:56", "2020-7-1 10:44:56", "2020-3-8 12:29:59", "2020-3-8 12:30:00"}},
};

// Local time of the Unix epoch, which is also what the empty timestamp stands for: the script reads
// the empty text as the number 0.
const std::map<std::string, std::string> kEpochLocalTimes = {
    {"Asia/Shanghai", "1970-1-1 08:00:00"},
    {"UTC", "1970-1-1 00:00:00"},
    {"America/New_York", "1969-12-31 19:00:00"},
    {"Asia/Kolkata", "1970-1-1 05:30:00"},
};

class TimeZoneTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    if (zone == nullptr || kLocalTimes.count(zone) == 0) {
      GTEST_SKIP() << "runs only under TZ set to a zone of its table";
    }
    // Without the zone file the C library silently falls back to UTC.
    ASSERT_TRUE(std::filesystem::exists(std::filesystem::path("/usr/share/zoneinfo") / zone))
        << "tzdata is missing: no zone file for " << zone;
    localTimes_ = &kLocalTimes.at(zone);
    epochLocalTime_ = kEpochLocalTimes.at(zone);
  }

  const std::vector<std::string>* localTimes_ = nullptr;
  std::string epochLocalTime_;
};

TEST_F(TimeZoneTest, CurrentDateTimeIsTheLocalTimeOfTheInstant) {
  for (std::size_t i = 0; i < std::size(kInstants); ++i) {
    const platform::ScopedLocalClock pinned(kInstants[i].utc, true);
    const Text expected((*localTimes_)[i]);
    EXPECT_EQ(CurrentTimestamp(), Text(kInstants[i].timestamp));
    EXPECT_EQ(TimestampToText(kInstants[i].timestamp), expected);
    const DateTime now = CurrentDateTime();
    EXPECT_NE(now, EarliestDateTime);
    EXPECT_EQ(now, TextToDateTime(expected)) << expected.View();
    EXPECT_EQ(LocalNow(), TextToDateTime(expected)) << expected.View();
  }
}

TEST_F(TimeZoneTest, EmptyTimestampTakesTheScriptPathToTheEpoch) {
  EXPECT_EQ(TimestampToText(""), Text(epochLocalTime_));
  EXPECT_EQ(TimestampToText("0000000000000"), Text(epochLocalTime_));
}

}  // namespace
}  // namespace vantorel
