/*
 * Provides Windows-style date and time calls on top of CurrentLocalClock and the backend's
 * UtcToLocalTime. GetDateFormatA and GetTimeFormatA check their flags and pass to FormatCall,
 * which checks the locale, takes the current local time when no value is given, and validates the
 * value. FormatPicture then walks the picture string, copying quoted text and double-byte
 * characters as they are and handing each run of repeated letters to AppendPictureRun. WriteResult
 * copies the text into the caller's buffer, or reports the size needed. The two variant-time calls
 * convert between SYSTEMTIME and automation dates, which count days from 1899-12-30 with the time
 * of day as the fraction.
 */
#include "platform/clock/local_time.h"

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform {
namespace {

using std::chrono::days;
using std::chrono::sys_days;
using std::chrono::year_month_day;

constexpr std::int64_t kSecondsPerDay = 86400;
// Whole automation days count from here, so 1.0 is 1899-12-31 and -1.0 is 1899-12-29.
constexpr sys_days kAutomationDateZero = sys_days{std::chrono::year{1899} / 12 / 30};
constexpr int kEarliestYear = 100;
constexpr int kLatestYear = 9999;

constexpr std::array<const char*, 7> kDayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};
constexpr std::array<const char*, 12> kMonthNames = {
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// Only the three generic locale ids are accepted; any specific locale makes the calling function
// return 0.
bool IsLocaleKnown(LCID locale) {
  return locale == LOCALE_NEUTRAL || locale == LOCALE_USER_DEFAULT ||
         locale == LOCALE_SYSTEM_DEFAULT;
}

// c_encoding numbers Sunday as 0, which matches both the order of kDayNames and wDayOfWeek.
std::uint16_t DayOfWeek(sys_days date) {
  return static_cast<std::uint16_t>(std::chrono::weekday{date}.c_encoding());
}

std::optional<sys_days> DateOf(const SYSTEMTIME& systemTime) {
  const year_month_day date{std::chrono::year{systemTime.wYear},
                            std::chrono::month{systemTime.wMonth},
                            std::chrono::day{systemTime.wDay}};
  if (!date.ok()) return std::nullopt;
  return sys_days{date};
}

// DateOf rejects impossible days such as February 30; wYear is unsigned, so the year check only
// excludes year 0.
bool IsDateValid(const SYSTEMTIME& systemTime) {
  return systemTime.wYear >= 1 && DateOf(systemTime).has_value();
}

// wDayOfWeek is never checked, and the formatting calls do not read it either.
bool IsTimeValid(const SYSTEMTIME& systemTime) {
  return systemTime.wHour < 24 && systemTime.wMinute < 60 && systemTime.wSecond < 60 &&
         systemTime.wMilliseconds < 1000;
}

// The current local time, or nothing when the system cannot place the instant.
bool ReadLocalTime(SYSTEMTIME* systemTime) {
  return UtcToLocalTime(CurrentLocalClock().NowUtc(), systemTime);
}

void AppendNumber(std::string& out, unsigned value, int minimumDigits) {
  char digits[16];
  // %0*u pads with zeros up to minimumDigits but never truncates, so day 5 gives "5" for d and
  // "05" for dd.
  std::snprintf(digits, sizeof digits, "%0*u", minimumDigits, value);
  out += digits;
}

// A byte in this range starts a double-byte character, so FormatPicture copies it together with
// the byte after it, and that second byte is never read as a quote or a picture letter.
bool IsLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}

enum class PictureKind { kDate, kTime };

// Appends the meaning of a run of `count` copies of `letter`, or returns false when the letter is
// no picture letter of this kind.
bool AppendPictureRun(std::string& out, char letter, std::size_t count, PictureKind kind,
                      const SYSTEMTIME& value, bool force24Hour) {
  if (kind == PictureKind::kDate) {
    switch (letter) {
      case 'd':
        if (count >= 3) {
          // DateOf cannot be empty here because FormatCall has already passed IsDateValid; ddd
          // gives the three-letter name, dddd or any longer run gives the full name.
          const std::string_view name = kDayNames[DayOfWeek(*DateOf(value))];
          out += count == 3 ? name.substr(0, 3) : name;
        } else {
          AppendNumber(out, value.wDay, static_cast<int>(count));
        }
        return true;
      case 'M':
        if (count >= 3) {
          const std::string_view name = kMonthNames[value.wMonth - 1];
          out += count == 3 ? name.substr(0, 3) : name;
        } else {
          AppendNumber(out, value.wMonth, static_cast<int>(count));
        }
        return true;
      case 'y':
        // yyy and longer runs give the whole year in at least four digits; y gives the last two
        // digits unpadded (2007 gives 7), yy pads them (07).
        if (count >= 3) {
          AppendNumber(out, value.wYear, 4);
        } else {
          AppendNumber(out, value.wYear % 100, static_cast<int>(count));
        }
        return true;
      default:
        return false;
    }
  }
  // Time fields never take more than two digits, so hhh pads the same way as hh.
  const int digits = count >= 2 ? 2 : 1;
  switch (letter) {
    case 'h':
      if (!force24Hour) {
        // Hours 0 and 12 both print as 12, and 13 prints as 1.
        AppendNumber(out, value.wHour % 12 == 0 ? 12 : value.wHour % 12, digits);
        return true;
      }
      // With force24Hour set, h prints the hour the same way H does; t still prints AM or PM.
      [[fallthrough]];
    case 'H':
      AppendNumber(out, value.wHour, digits);
      return true;
    case 'm':
      AppendNumber(out, value.wMinute, digits);
      return true;
    case 's':
      AppendNumber(out, value.wSecond, digits);
      return true;
    case 't': {
      // A single t gives A or P; tt or any longer run gives AM or PM.
      const std::string_view designator = value.wHour < 12 ? "AM" : "PM";
      out += count >= 2 ? designator : designator.substr(0, 1);
      return true;
    }
    default:
      return false;
  }
}

std::string FormatPicture(std::string_view picture, PictureKind kind, const SYSTEMTIME& value,
                          bool force24Hour) {
  std::string out;
  std::size_t i = 0;
  while (i < picture.size()) {
    const char c = picture[i];
    if (c == '\'') {
      // A quoted run; '' is one quote both inside and outside quotes. An unclosed quote runs to
      // the end of the picture.
      if (i + 1 < picture.size() && picture[i + 1] == '\'') {
        out += '\'';
        i += 2;
        continue;
      }
      ++i;
      while (i < picture.size()) {
        if (picture[i] != '\'') {
          out += picture[i++];
        } else if (i + 1 < picture.size() && picture[i + 1] == '\'') {
          out += '\'';
          i += 2;
        } else {
          ++i;
          break;
        }
      }
      continue;
    }
    // A lead byte in the last position has no second byte, so it goes through the run handling
    // below.
    if (IsLeadByte(static_cast<unsigned char>(c)) && i + 1 < picture.size()) {
      out.append(picture, i, 2);
      i += 2;
      continue;
    }
    std::size_t count = 1;
    while (i + count < picture.size() && picture[i + count] == c) ++count;
    if (AppendPictureRun(out, c, count, kind, value, force24Hour)) {
      i += count;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

// Copies `text` with its NUL into the caller's buffer by the rules of the formatting calls.
int WriteResult(const std::string& text, char* buffer, int capacity) {
  // needed includes the terminating NUL, and every successful return counts it.
  const auto needed = static_cast<std::int64_t>(text.size()) + 1;
  if (needed > std::numeric_limits<int>::max()) return 0;
  // A capacity of 0 asks only for the size: the buffer is not touched and may be null. A buffer
  // that is too small gets nothing written and the call returns 0.
  if (capacity == 0) return static_cast<int>(needed);
  if (buffer == nullptr || capacity < needed) return 0;
  std::memcpy(buffer, text.c_str(), static_cast<std::size_t>(needed));
  return static_cast<int>(needed);
}

int FormatCall(LCID locale, const SYSTEMTIME* value, const char* picture, char* buffer,
               int capacity, PictureKind kind, bool force24Hour) {
  if (!IsLocaleKnown(locale) || picture == nullptr || capacity < 0) return 0;
  SYSTEMTIME now{};
  // A null value means the current local time, read from the clock in force.
  if (value == nullptr) {
    if (!ReadLocalTime(&now)) return 0;
    value = &now;
  }
  const bool valid = kind == PictureKind::kDate ? IsDateValid(*value) : IsTimeValid(*value);
  if (!valid) return 0;
  return WriteResult(FormatPicture(picture, kind, *value, force24Hour), buffer, capacity);
}

}  // namespace

void GetLocalTime(SYSTEMTIME* systemTime) {
  if (systemTime == nullptr) return;
  // When the instant cannot be placed, every field is zeroed.
  if (!ReadLocalTime(systemTime)) *systemTime = SYSTEMTIME{};
}

int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int capacity) {
  if (!IsLocaleKnown(locale) || type != LOCALE_ITIME) return 0;
  // Writes "1" for a 24-hour clock and "0" for a 12-hour one, so a full write returns 2.
  return WriteResult(CurrentLocalClock().Uses24HourClock() ? "1" : "0", data, capacity);
}

int GetDateFormatA(LCID locale, std::uint32_t flags, const SYSTEMTIME* date, const char* picture,
                   char* dateText, int capacity) {
  // Any flag makes the call fail.
  if (flags != 0) return 0;
  return FormatCall(locale, date, picture, dateText, capacity, PictureKind::kDate, false);
}

int GetTimeFormatA(LCID locale, std::uint32_t flags, const SYSTEMTIME* time, const char* picture,
                   char* timeText, int capacity) {
  // TIME_FORCE24HOURFORMAT is the only flag accepted; any other bit makes the call fail.
  if ((flags & ~TIME_FORCE24HOURFORMAT) != 0) return 0;
  return FormatCall(locale, time, picture, timeText, capacity, PictureKind::kTime,
                    (flags & TIME_FORCE24HOURFORMAT) != 0);
}

int VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime) {
  // Anything beyond these bounds lies outside the years 100..9999 whatever the rounding; the
  // check also keeps the conversions below defined.
  if (systemTime == nullptr || std::isnan(variantTime) || variantTime <= -657435.0 ||
      variantTime >= 2958466.0) {
    return 0;
  }
  const double whole = std::trunc(variantTime);
  // The time of day comes from the magnitude of the fraction, so -1.25 gives day -1 (1899-12-29)
  // at 06:00.
  const double fraction = std::fabs(variantTime - whole);
  std::int64_t secondsOfDay = std::llround(fraction * kSecondsPerDay);
  // Rounding to the nearest second can give 86400; that whole day moves into the date, so
  // 0.9999999 becomes 1899-12-31 00:00:00.
  const std::int64_t day = static_cast<std::int64_t>(whole) + secondsOfDay / kSecondsPerDay;
  secondsOfDay %= kSecondsPerDay;
  const sys_days date = kAutomationDateZero + days{day};
  const year_month_day calendar{date};
  const int year = static_cast<int>(calendar.year());
  if (year < kEarliestYear || year > kLatestYear) return 0;
  systemTime->wYear = static_cast<std::uint16_t>(year);
  systemTime->wMonth = static_cast<std::uint16_t>(static_cast<unsigned>(calendar.month()));
  systemTime->wDayOfWeek = DayOfWeek(date);
  systemTime->wDay = static_cast<std::uint16_t>(static_cast<unsigned>(calendar.day()));
  systemTime->wHour = static_cast<std::uint16_t>(secondsOfDay / 3600);
  systemTime->wMinute = static_cast<std::uint16_t>(secondsOfDay / 60 % 60);
  systemTime->wSecond = static_cast<std::uint16_t>(secondsOfDay % 60);
  // The value is rounded to whole seconds, so milliseconds are always 0.
  systemTime->wMilliseconds = 0;
  return 1;
}

int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime) {
  if (systemTime == nullptr || variantTime == nullptr) return 0;
  // wMilliseconds and wDayOfWeek are not read, and the year must lie in 100..9999.
  if (systemTime->wYear < kEarliestYear || systemTime->wYear > kLatestYear) return 0;
  const std::optional<sys_days> date = DateOf(*systemTime);
  if (!date || systemTime->wHour >= 24 || systemTime->wMinute >= 60 || systemTime->wSecond >= 60) {
    return 0;
  }
  const auto wholeDays = static_cast<double>((*date - kAutomationDateZero).count());
  const double fraction =
      (systemTime->wHour * 3600.0 + systemTime->wMinute * 60.0 + systemTime->wSecond) /
      static_cast<double>(kSecondsPerDay);
  *variantTime = wholeDays >= 0 ? wholeDays + fraction : wholeDays - fraction;
  return 1;
}

}  // namespace vantorel::platform
