/*
 * Checks the timestamp helpers with the clock pinned by ScopedLocalClock. CurrentTimestamp joins
 * the pinned seconds and three-digit milliseconds and fits them to 13 or 10 characters.
 * TimestampToText reads a ten-character text as seconds on the calendar and sends every other text
 * through a script host. The script tests register a recording fake under the ScriptControl name,
 * so the calls, their apartment depth and the order of releases can be checked. The fake's Date
 * text then shows how the host's reply is rearranged into the result.
 */
#include "time/timestamps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_dispatch.h"
#include "platform/automation/automation_object.h"
#include "platform/clock/local_clock.h"
#include "time/date_time.h"

namespace vantorel {
namespace {

using platform::ApartmentDepth;
using platform::AutomationDispatch;
using platform::AutomationValue;
using platform::InvokeKind;

TEST(CurrentTimestampTest, SecondsSinceTheUnixEpochThenThreeDigitsOfMilliseconds) {
  struct Case {
    platform::UtcInstant now;
    const char* thirteenDigits;
    const char* tenDigits;
  };
  // For {0, 7}, "0" and "007" join to four characters: six zeros fill them out to 10 and nine
  // zeros to 13.
  const Case cases[] = {
      {{1580531696, 7}, "1580531696007", "1580531696"},
      {{1580531696, 45}, "1580531696045", "1580531696"},
      {{1580531696, 123}, "1580531696123", "1580531696"},
      {{1580531696, 0}, "1580531696000", "1580531696"},
      // Nine digits of seconds (before 2001-09-09 01:46:40 UTC): the joined text has 12
      // characters; the 13-digit form gets one "0" at the end, the 10-digit form keeps the first
      // digit of the milliseconds.
      {{999999999, 123}, "9999999991230", "9999999991"},
      {{999999999, 5}, "9999999990050", "9999999990"},
      {{0, 7}, "0007000000000", "0007000000"},
  };
  for (const Case& c : cases) {
    // The pinned instant holds only for this pass of the loop.
    const platform::ScopedLocalClock pinned(c.now, true);
    // With no argument the 13-digit form comes back, the same as with false.
    EXPECT_EQ(CurrentTimestamp(), Text(c.thirteenDigits)) << c.now.seconds;
    EXPECT_EQ(CurrentTimestamp(false), Text(c.thirteenDigits)) << c.now.seconds;
    EXPECT_EQ(CurrentTimestamp(true), Text(c.tenDigits)) << c.now.seconds;
  }
}

// The seconds path counts from 1970-01-01 08:00:00 on the calendar, so these texts are the same in
// every time zone this binary runs in.
TEST(TimestampToTextTest, SecondsPathWritesTheSameTextInEveryZone) {
  struct Case {
    const char* timestamp;
    bool uses24HourClock;
    const char* expected;
  };
  // 1580560509 is 28800 s (8 h) after 1580531709, so it reads 20:35:09. Under the 12-hour setting
  // it prints 08:35:09 with no AM or PM mark. Signed and non-digit texts read as TextToInteger
  // reads them.
  const Case cases[] = {
      {"1580531709", true, "2020-02-01  12:35:09"},
      {"1580531709", false, "2020-02-01  12:35:09"},
      {"1580560509", true, "2020-02-01  20:35:09"},
      {"1580560509", false, "2020-02-01  08:35:09"},
      {"0000000000", true, "1970-01-01  08:00:00"},
      {"-000000001", true, "1970-01-01  07:59:59"},
      {"abcdefghij", false, "1970-01-01  08:00:00"},
      {"9999999999", true, "2038-01-19  11:14:07"},  // the count stops at the 32-bit maximum
  };
  for (const Case& c : cases) {
    // Only the 24-hour setting matters on this path; the instant is left at zero.
    const platform::ScopedLocalClock pinned({0, 0}, c.uses24HourClock);
    EXPECT_EQ(TimestampToText(c.timestamp), Text(c.expected)) << c.timestamp;
  }
}

// What a recording stand-in for the script host saw.
struct ScriptLog {
  // Number of script host objects the factory has made.
  int created = 0;
  // Each call to the host as put or get, the member name and the arguments, joined by spaces.
  std::vector<std::string> calls;
  // Apartment depth at each call, index for index with calls.
  std::vector<int> depthsAtCalls;
  // Depth at which the host was destroyed; empty while it lives.
  std::optional<int> depthAtRelease;
  // Depth at which the Date object was destroyed.
  std::optional<int> dateDepthAtRelease;
};

// Stands for the Date object that Run returns. Only a get of the default member (empty name) gives
// the date text; any other request gives no value.
class FakeDate final : public AutomationDispatch {
 public:
  FakeDate(std::string text, ScriptLog& log) : text_(std::move(text)), log_(log) {}
  // Records the release depth, so a test can show the Date goes before the apartment is left.
  ~FakeDate() override { log_.dateDepthAtRelease = ApartmentDepth(); }
  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue>) override {
    if (!name.empty() || kind != InvokeKind::kGet) return std::nullopt;
    return AutomationValue::Ansi(text_);
  }

 private:
  std::string text_;
  ScriptLog& log_;
};

// Stands for the script host. It logs each call with its depth and returns a new FakeDate from Run
// when a date text is set; otherwise it returns an empty value.
class FakeScriptControl final : public AutomationDispatch {
 public:
  // dateText is copied here, so a later change to the fixture's text reaches only hosts made after
  // that change.
  FakeScriptControl(ScriptLog& log, const std::optional<std::string>& dateText)
      : log_(log), dateText_(dateText) {}
  ~FakeScriptControl() override { log_.depthAtRelease = ApartmentDepth(); }
  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    std::string call = kind == InvokeKind::kPut ? "put " : "get ";
    call += name;
    for (const AutomationValue& arg : args) call += " " + arg.AsAnsi();
    log_.calls.push_back(call);
    log_.depthsAtCalls.push_back(ApartmentDepth());
    if (name == "Run" && dateText_) {
      return AutomationValue::Object(std::make_shared<FakeDate>(*dateText_, log_));
    }
    return AutomationValue();
  }

 private:
  ScriptLog& log_;
  std::optional<std::string> dateText_;
};

// log_ and dateText_ are declared before scriptClass_, so they are built before the factory is
// registered and destroyed after it. The factory reads both through this each time a host is made.
class ScriptPathTest : public ::testing::Test {
 protected:
  ScriptLog log_;
  std::optional<std::string> dateText_ = "Sat Feb 1 12:34:56 UTC+0800 2020";
  platform::ScopedAutomationClass scriptClass_{"ScriptControl", [this] {
                                                 ++log_.created;
                                                 return std::make_shared<FakeScriptControl>(
                                                     log_, dateText_);
                                               }};
};

TEST_F(ScriptPathTest, DrivesTheScriptHostInsideItsOwnApartmentEntry) {
  // Runs with no outer apartment and then inside one. Either way the helper enters one level
  // deeper for all its work and returns to the depth it found.
  for (const bool alreadyInside : {false, true}) {
    log_ = ScriptLog();
    std::optional<platform::ScopedApartment> outer;
    if (alreadyInside) outer.emplace();
    const int depth = ApartmentDepth();

    // The Date text holds weekday, month, day, time, zone and year; the result takes year, month
    // number, day and time in that order.
    EXPECT_EQ(TimestampToText("1580531696123"), Text("2020-2-1 12:34:56"));

    // The language is set first, then the statement defines timea, then Run calls it. The
    // timestamp goes into the quotes unchanged.
    EXPECT_EQ(log_.calls, (std::vector<std::string>{
                              "put Language JScript",
                              "get ExecuteStatement function timea(){var d,s;d=new Date();"
                              "d.setTime('1580531696123');return(d);}",
                              "get Run timea",
                          }));
    EXPECT_EQ(log_.depthsAtCalls, (std::vector<int>{depth + 1, depth + 1, depth + 1}));
    // The Date value and the host are both released before the apartment is left.
    EXPECT_EQ(log_.dateDepthAtRelease, depth + 1);
    EXPECT_EQ(log_.depthAtRelease, depth + 1);
    EXPECT_EQ(ApartmentDepth(), depth);
  }
}

TEST_F(ScriptPathTest, OnlyTenCharactersTakeTheSecondsPath) {
  // Only the length chooses the path: ten characters of anything skip the host, while 9, 11 to 14
  // or none create exactly one.
  const std::pair<const char*, bool> cases[] = {
      {"1580531709", false},   {"abcdefghij", false},
      {"1580531709123", true}, {"", true},
      {"158053170", true},     {"15805317091", true},
      {"158053170912", true},  {"15805317091234", true},
  };
  for (const auto& [timestamp, scriptPath] : cases) {
    log_ = ScriptLog();
    const int depth = ApartmentDepth();
    TimestampToText(timestamp);
    EXPECT_EQ(log_.created, scriptPath ? 1 : 0) << '"' << timestamp << '"';
    // Both paths leave the apartment depth as they found it.
    EXPECT_EQ(ApartmentDepth(), depth);
  }
  log_ = ScriptLog();
  TimestampToText("");
  ASSERT_EQ(log_.calls.size(), 3u);
  EXPECT_EQ(log_.calls[1],
            "get ExecuteStatement function timea(){var d,s;d=new Date();d.setTime('');return(d);}");
}

TEST_F(ScriptPathTest, RearrangesTheSixFieldsOfTheDateText) {
  // The reply is split on spaces. Fewer than six fields give empty text, and extra fields are
  // ignored. The day is kept as written, so 01 stays 01.
  const std::pair<std::optional<std::string>, const char*> cases[] = {
      {"Sat Feb 1 12:34:56 UTC+0800 2020", "2020-2-1 12:34:56"},
      {"Wed Dec 31 19:00:00 UTC-0500 1969", "1969-12-31 19:00:00"},
      {"Sat Feb 01 12:34:56 UTC+0800 2020", "2020-2-01 12:34:56"},
      {"Sat Feb 1 12:34:56 UTC+0800 2020 more fields", "2020-2-1 12:34:56"},
      // A month not in the table, or in another case, stays as it is.
      {"Sat Foo 1 12:34:56 UTC+0800 2020", "2020-Foo-1 12:34:56"},
      {"Sat feb 1 12:34:56 UTC+0800 2020", "2020-feb-1 12:34:56"},
      {"Sat Feb 1 12:34:56 2020", ""},
      {"NaN", ""},
      {"", ""},
      {std::nullopt, ""},  // Run gives no value
  };
  for (const auto& [dateText, expected] : cases) {
    // Set before the call, so the host made for this call carries this text.
    dateText_ = dateText;
    EXPECT_EQ(TimestampToText("1580531696123"), Text(expected)) << dateText.value_or("(none)");
  }
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Each of the twelve names maps to its month number with no leading zero.
  for (int month = 1; month <= 12; ++month) {
    dateText_ = std::string("Mon ") + months[month - 1] + " 9 01:02:03 UTC+0000 2021";
    EXPECT_EQ(TimestampToText("1580531696123"),
              Text("2021-" + std::to_string(month) + "-9 01:02:03"));
  }
}

// The script host's Date of a text that is no time, or lies beyond the Date range, reads "NaN":
// one field, so no date-time.
TEST(TimestampToTextTest, ScriptPathGivesTheEmptyTextForNoTime) {
  // No fake is registered in this test. Each text is not ten characters long, so each goes through
  // the script host.
  for (const char* timestamp : {"abcdefghijklm", "1e20", "99999999999999999", "12:00"}) {
    EXPECT_EQ(TimestampToText(timestamp), Text()) << '"' << timestamp << '"';
  }
}

TEST(TimestampToTextTest, ScriptHostThatCannotBeCreatedGivesTheEmptyText) {
  // A null factory makes creating the host fail.
  const platform::ScopedAutomationClass missing("ScriptControl", nullptr);
  const platform::ScopedLocalClock pinned({1580531696, 123}, true);
  const int depth = ApartmentDepth();
  EXPECT_EQ(TimestampToText("1580531696123"), Text());
  EXPECT_EQ(ApartmentDepth(), depth);
  // With the host missing, CurrentDateTime gives EarliestDateTime, the same value TextToDateTime
  // gives for empty text.
  EXPECT_EQ(CurrentDateTime(), EarliestDateTime);
}

}  // namespace
}  // namespace vantorel
