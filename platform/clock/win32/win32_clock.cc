// The clock family on Windows: the system time, the user's time format and the system's time zone.
#include "platform/clock/win32/win32_clock.h"

#include <chrono>
#include <cstdint>
#include <iterator>
#include <optional>

// The family's interface comes before <windows.h>: that header defines LOCALE_ITIME and the other
// locale constants as macros, which would rewrite the interface's own declarations of them.
// clang-format off
#include "platform/clock/local_clock.h"
#include "platform/clock/local_time.h"
#include <windows.h>
// clang-format on

namespace vantorel::platform {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kSecondsPerDay = 86400;

// FILETIME counts 100-nanosecond ticks from 1601-01-01 00:00 UTC, 11644473600 s before 1970.
constexpr std::uint64_t kTicksPerSecond = 10'000'000;
constexpr std::uint64_t kTicksPerMillisecond = 10'000;
constexpr std::int64_t kFileTimeZeroBeforeUnixZero = 11'644'473'600;

// The years a SYSTEMTIME holds.
constexpr int kEarliestYear = 1;
constexpr int kLatestYear = 30827;

// The system turns UTC into local time from 1601 (where FILETIME starts) to kLatestYear. An instant
// in another year is moved into kEarliestDirectYear..kLatestDirectYear by whole cycles of 400
// years, 146097 days or 20871 weeks, which keep its month, day and day of the week; the zone's
// rules there are those of the earliest or latest year the system describes, as they would be for
// the instant itself. The year of margin at each end leaves room for the zone's offset.
constexpr int kCycleYears = 400;
constexpr int kEarliestDirectYear = 1602;
constexpr int kLatestDirectYear = 30826;

// No zone lies a day or more off UTC: outside these bounds no instant has a local year the
// SYSTEMTIME holds. The bounds also keep the calendar arithmetic below within its range.
constexpr std::int64_t kEarliestSeconds =
    sys_days{std::chrono::year{kEarliestYear - 1} / 1 / 1}.time_since_epoch().count() *
    kSecondsPerDay;
constexpr std::int64_t kEndSeconds =
    sys_days{std::chrono::year{kLatestYear + 2} / 1 / 1}.time_since_epoch().count() *
    kSecondsPerDay;

class SystemClock final : public LocalClock {
 public:
  // Not the precise clock (GetSystemTimePreciseAsFileTime): it runs up to a timer tick ahead of the
  // system time every other reader sees (GetLocalTime, the C library's time()), so a time stamp
  // taken from it could name a second the rest of the system has not reached yet.
  UtcInstant NowUtc() const override {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    const std::uint64_t ticks = (std::uint64_t{now.dwHighDateTime} << 32) | now.dwLowDateTime;
    return {static_cast<std::int64_t>(ticks / kTicksPerSecond) - kFileTimeZeroBeforeUnixZero,
            static_cast<std::int32_t>(ticks % kTicksPerSecond / kTicksPerMillisecond)};
  }

  // Read on every call: the setting belongs to the user, who may change it while the program runs.
  // The time picture is what the user edits; the locale's LOCALE_ITIME answers only for a picture
  // that shows no hour.
  bool Uses24HourClock() const override {
    wchar_t picture[128];  // the system allows 80 characters
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STIMEFORMAT, picture,
                        static_cast<int>(std::size(picture))) > 0) {
      if (const std::optional<bool> twelveHour = TimePictureUses12HourClock(picture)) {
        return !*twelveHour;
      }
    }
    wchar_t setting[4];
    if (GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_ITIME, setting,
                        static_cast<int>(std::size(setting))) > 0) {
      return setting[0] != L'0';
    }
    return true;
  }
};

// `utc` in the system's time zone by the rules the system gives for `rulesYear`; nothing when the
// system cannot place it.
std::optional<::SYSTEMTIME> ToZone(const ::SYSTEMTIME& utc, int rulesYear) {
  DYNAMIC_TIME_ZONE_INFORMATION current{};
  if (GetDynamicTimeZoneInformation(&current) == TIME_ZONE_ID_INVALID) return std::nullopt;
  TIME_ZONE_INFORMATION zone{};
  if (!GetTimeZoneInformationForYear(static_cast<USHORT>(rulesYear), nullptr, &zone)) {
    return std::nullopt;
  }
  if (current.DynamicDaylightTimeDisabled) {
    // The user turned daylight saving off: the clock stays on standard time all year.
    zone.StandardDate.wMonth = 0;
    zone.DaylightDate.wMonth = 0;
  }
  ::SYSTEMTIME local{};
  if (!SystemTimeToTzSpecificLocalTime(&zone, &utc, &local)) return std::nullopt;
  return local;
}

}  // namespace

const LocalClock& SystemLocalClock() {
  static const SystemClock clock;
  return clock;
}

bool UtcToLocalTime(UtcInstant instant, SYSTEMTIME* local) {
  if (instant.milliseconds < 0 || instant.milliseconds > 999) return false;
  if (instant.seconds < kEarliestSeconds || instant.seconds >= kEndSeconds) return false;
  std::int64_t dayNumber = instant.seconds / kSecondsPerDay;
  std::int64_t secondOfDay = instant.seconds % kSecondsPerDay;
  if (secondOfDay < 0) {
    secondOfDay += kSecondsPerDay;
    --dayNumber;
  }
  const year_month_day date{sys_days{days{dayNumber}}};
  const int utcYear = static_cast<int>(date.year());
  int shift = 0;
  if (utcYear < kEarliestDirectYear) {
    shift = (kEarliestDirectYear - utcYear + kCycleYears - 1) / kCycleYears * kCycleYears;
  } else if (utcYear > kLatestDirectYear) {
    shift = -kCycleYears;
  }

  ::SYSTEMTIME utc{};
  utc.wYear = static_cast<WORD>(utcYear + shift);
  utc.wMonth = static_cast<WORD>(static_cast<unsigned>(date.month()));
  utc.wDay = static_cast<WORD>(static_cast<unsigned>(date.day()));
  utc.wHour = static_cast<WORD>(secondOfDay / 3600);
  utc.wMinute = static_cast<WORD>(secondOfDay / 60 % 60);
  utc.wSecond = static_cast<WORD>(secondOfDay % 60);
  utc.wMilliseconds = static_cast<WORD>(instant.milliseconds);

  std::optional<::SYSTEMTIME> converted = ToZone(utc, utc.wYear);
  // A year's rules describe the local days of that year. The call reads the rules of one year for
  // both sides of a new year, so when the local time falls in the next or the last year, that
  // year's rules (its own offset, if the zone changed it) decide.
  if (converted && converted->wYear != utc.wYear) {
    const std::optional<::SYSTEMTIME> again = ToZone(utc, converted->wYear);
    if (again && again->wYear == converted->wYear) converted = again;
  }
  if (!converted) return false;
  const int year = converted->wYear - shift;
  if (year < kEarliestYear || year > kLatestYear) return false;
  local->wYear = static_cast<std::uint16_t>(year);
  local->wMonth = converted->wMonth;
  local->wDayOfWeek = converted->wDayOfWeek;
  local->wDay = converted->wDay;
  local->wHour = converted->wHour;
  local->wMinute = converted->wMinute;
  local->wSecond = converted->wSecond;
  local->wMilliseconds = converted->wMilliseconds;
  return true;
}

std::optional<bool> TimePictureUses12HourClock(std::wstring_view picture) {
  bool quoted = false;
  for (const wchar_t c : picture) {
    if (c == L'\'') {
      // '' is a quote character inside or outside quotes; toggling twice leaves the state as it
      // was.
      quoted = !quoted;
    } else if (!quoted && c == L'h') {
      return true;
    } else if (!quoted && c == L'H') {
      return false;
    }
  }
  return std::nullopt;
}

}  // namespace vantorel::platform
