#include "time/timestamps.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"
#include "platform/clock/local_clock.h"
#include "text/text_array.h"
#include "text/text_primitives.h"
#include "time/locale_format.h"
#include "time/number_text.h"

namespace vantorel {
namespace {

constexpr std::int64_t kSecondsTimestampLength = 10;
constexpr std::int64_t kMillisecondsTimestampLength = 13;
constexpr std::int64_t kMillisecondsDigits = 3;
constexpr const char* kFillerDigit = "0";

constexpr const char* kSecondsPathBase = "1970.01.01 08:00:00";
constexpr const char* kDatePicture = "yyyy-MM-dd ";
constexpr const char* kTwelveHourPicture = "hh:mm:ss";
constexpr const char* kTwentyFourHourPicture = "HH:mm:ss";

constexpr const char* kStatementBeforeTimestamp =
    "function timea(){var d,s;d=new Date();d.setTime('";
constexpr const char* kStatementAfterTimestamp = "');return(d);}";
constexpr const char* kProcedureName = "timea";
constexpr const char* kFieldSeparator = " ";

// The script Date's month abbreviations and their numbers, compared in this order.
constexpr std::array<std::pair<const char*, const char*>, 12> kMonthTable = {{
    {"Jan", "1"},
    {"Feb", "2"},
    {"Mar", "3"},
    {"Apr", "4"},
    {"May", "5"},
    {"Jun", "6"},
    {"Jul", "7"},
    {"Aug", "8"},
    {"Sep", "9"},
    {"Oct", "10"},
    {"Nov", "11"},
    {"Dec", "12"},
}};

Text SecondsTimestampToText(const Text& timestamp) {
  const DateTime instant = AddSeconds(TextToDateTime(kSecondsPathBase), TextToInteger(timestamp));
  const std::int32_t uses24Hour = QueryLocale24Hour();
  const Text twelveHour = FormatDateTimeLocal(instant, kDatePicture, kTwelveHourPicture);
  const Text twentyFourHour = FormatDateTimeLocal(instant, kDatePicture, kTwentyFourHourPicture);
  return uses24Hour == 0 ? twelveHour : twentyFourHour;
}

// The text of the script host's Date for the timestamp; the object and the value it returned are
// released before this returns, so the caller can leave the apartment right after.
Text RunDateScript(const Text& timestamp) {
  platform::AutomationObject script = platform::AutomationObject::Create("ScriptControl");
  if (script.Empty()) return Text();
  script.SetProperty("Language", platform::AutomationValue::Ansi("JScript"));
  script.Call("ExecuteStatement",
              {platform::AutomationValue::Ansi(
                  JoinTexts(kStatementBeforeTimestamp, timestamp, kStatementAfterTimestamp))});
  Text dateText;
  {
    const platform::AutomationValue date =
        script.Call("Run", {platform::AutomationValue::Ansi(kProcedureName)});
    dateText = Text(date.AsAnsi());
  }
  script.Release();
  return dateText;
}

Text ScriptTimestampToText(const Text& timestamp) {
  Text dateText;
  {
    platform::ScopedApartment apartment;
    dateText = RunDateScript(timestamp);
  }
  if (dateText.Empty()) return Text();
  TextArray fields = SplitText(dateText, kFieldSeparator);
  if (ElementCount(fields) < 6) return Text();
  Text& month = fields[1];
  for (const auto& [name, number] : kMonthTable) {
    if (CompareText(month, name) == 0) {
      month = number;
      break;
    }
  }
  return JoinTexts(fields[5], "-", fields[1], "-", fields[2], " ", fields[3]);
}

}  // namespace

DateTime CurrentDateTime() {
  return TextToDateTime(TimestampToText(CurrentTimestamp()));
}

Text CurrentTimestamp(bool tenDigits) {
  // One reading of the clock serves both the seconds and the milliseconds, so that they belong to
  // the same instant.
  const platform::UtcInstant now = platform::CurrentLocalClock().NowUtc();
  const Text milliseconds = NumberToText(now.milliseconds);
  const Text paddedMilliseconds = JoinTexts(
      RepeatText(kMillisecondsDigits - TextLength(milliseconds), kFillerDigit), milliseconds);
  Text timestamp = JoinTexts(NumberToText(now.seconds), paddedMilliseconds);
  if (tenDigits) {
    timestamp = TextHead(timestamp, kSecondsTimestampLength);
    while (TextLength(timestamp) < kSecondsTimestampLength) timestamp += kFillerDigit;
  } else {
    while (TextLength(timestamp) < kMillisecondsTimestampLength) timestamp += kFillerDigit;
  }
  return timestamp;
}

Text TimestampToText(const Text& timestamp) {
  if (TextLength(timestamp) == kSecondsTimestampLength) {
    // The seconds path needs no automation object, but the apartment is entered and left on
    // every path alike.
    const platform::ScopedApartment apartment;
    return SecondsTimestampToText(timestamp);
  }
  return ScriptTimestampToText(timestamp);
}

}  // namespace vantorel
