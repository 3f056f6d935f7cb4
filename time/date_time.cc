/*
 * Turns date-time texts into automation dates, moves them by seconds, measures whole seconds
 * between them and reads the local clock. TextToDateTime pulls digit groups and separators through
 * a DateTimeReader, checks the fields with IsRealDateTime and lets the platform build the value.
 * AddSeconds and SecondsBetween go through ToLinearDays and FromLinearDays, so that their
 * arithmetic also holds before 1899-12-30, where the stored value does not grow evenly with time.
 */
#include "time/date_time.h"

#include <chrono>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <string_view>

#include "platform/clock/local_time.h"
#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk

constexpr double kSecondsPerDay = 86400.0;

// Reads a date-time text left to right; positions always stand at the start of a character,
// since only ASCII digits and whole separators are consumed.
class DateTimeReader {
 public:
  explicit DateTimeReader(std::string_view text) : text_(text) {}

  // Reads up to `maximum` digits and stops early at a non-digit or the end, so none read gives 0.
  // Run together, as in "20200201", the groups still split: year 2020, month 02, day 01.
  int Digits(int maximum) {
    int value = 0;
    for (int n = 0; n < maximum && position_ < text_.size(); ++n) {
      const char c = text_[position_];
      if (c < '0' || c > '9') break;
      value = value * 10 + (c - '0');
      ++position_;
    }
    return value;
  }

  // Only the first separator that matches is consumed, and at most one. When none matches the
  // position stays put, so the next group reads from there.
  void SkipOneOf(std::initializer_list<std::string_view> separators) {
    for (std::string_view separator : separators) {
      if (text_.substr(position_).starts_with(separator)) {
        position_ += separator.size();
        return;
      }
    }
  }

  bool AtEnd() const { return position_ == text_.size(); }
  bool StartsWith(std::string_view prefix) const {
    return text_.substr(position_).starts_with(prefix);
  }

 private:
  std::string_view text_;
  std::size_t position_ = 0;
};

bool IsRealDateTime(int year, int month, int day, int hour, int minute, int second) {
  // The digit groups never give a negative number. year_month_day::ok rejects month 0, day 0 and
  // days past a month's end, leap years included: 2021-02-29 fails and 2020-02-29 passes.
  if (year < 100 || year > 9999 || hour > 23 || minute > 59 || second > 59) return false;
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok();
}

// Days since 1899-12-30 00:00 on a plain number line, where the automation date's negative values
// (whole part back, fraction forward) become ordinary negative numbers, and back.
double ToLinearDays(DateTime value) {
  // Stored -1.25 (1899-12-29 06:00): whole is -1, whole - value is 0.25, giving -0.75, which is a
  // quarter day after -1 on the plain line.
  if (value >= 0) return value;
  const double whole = std::trunc(value);
  return whole + (whole - value);
}

DateTime FromLinearDays(double days) {
  // The inverse: -0.75 floors to -1, the fraction is 0.25, giving -1.25 again.
  if (days >= 0) return days;
  const double whole = std::floor(days);
  return whole - (days - whole);
}

}  // namespace

DateTime TextToDateTime(const Text& text) {
  if (text.Empty()) return EarliestDateTime;
  DateTimeReader reader(text.View());
  const int year = reader.Digits(4);
  reader.SkipOneOf({"-", ".", "/", ":", "年"_gbk});
  const int month = reader.Digits(2);
  reader.SkipOneOf({"-", ".", "/", ":", "月"_gbk});
  const int day = reader.Digits(2);
  reader.SkipOneOf({" ", "-", ".", "/", ":", "日"_gbk});
  const int hour = reader.Digits(2);
  reader.SkipOneOf({"-", ".", "/", ":", "时"_gbk});
  const int minute = reader.Digits(2);
  reader.SkipOneOf({"-", ".", "/", ":", "分"_gbk});
  const int second = reader.Digits(2);
  // Anything after 秒 goes unread.
  if (!reader.AtEnd() && !reader.StartsWith("秒"_gbk)) return EarliestDateTime;
  if (!IsRealDateTime(year, month, day, hour, minute, second)) return EarliestDateTime;

  platform::SYSTEMTIME systemTime{};
  systemTime.wYear = static_cast<std::uint16_t>(year);
  systemTime.wMonth = static_cast<std::uint16_t>(month);
  systemTime.wDay = static_cast<std::uint16_t>(day);
  systemTime.wHour = static_cast<std::uint16_t>(hour);
  systemTime.wMinute = static_cast<std::uint16_t>(minute);
  systemTime.wSecond = static_cast<std::uint16_t>(second);
  DateTime value = EarliestDateTime;
  // The platform call gives 1 on success; any other result gives EarliestDateTime.
  if (platform::SystemTimeToVariantTime(&systemTime, &value) != 1) return EarliestDateTime;
  return value;
}

DateTime AddSeconds(DateTime value, std::int32_t seconds) {
  if (seconds == 0) return value;
  return FromLinearDays(ToLinearDays(value) + seconds / kSecondsPerDay);
}

std::int32_t SecondsBetween(DateTime later, DateTime earlier) {
  if (later == earlier) return 0;
  // One second apart gives 1/86400 days, and times 86400 that may land just under 1. The nudge
  // lifts it past 1 so it truncates to 1.
  const double seconds =
      (ToLinearDays(later) - ToLinearDays(earlier)) * kSecondsPerDay + 5.787037037037037e-6;
  if (std::isnan(seconds)) return 0;
  constexpr double kLowest = std::numeric_limits<std::int32_t>::min();
  constexpr double kHighest = std::numeric_limits<std::int32_t>::max();
  // Clamped first so the cast stays within the int32 range.
  return static_cast<std::int32_t>(std::trunc(std::fmin(std::fmax(seconds, kLowest), kHighest)));
}

DateTime LocalNow() {
  platform::SYSTEMTIME now{};
  platform::GetLocalTime(&now);
  DateTime value = EarliestDateTime;
  if (platform::SystemTimeToVariantTime(&now, &value) != 1) return EarliestDateTime;
  return value;
}

}  // namespace vantorel
