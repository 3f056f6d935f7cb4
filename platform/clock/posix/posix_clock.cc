// The clock family on POSIX: the real-time clock, the user's time locale and the C library's
// local time.
#include "platform/clock/posix/posix_clock.h"

#include <langinfo.h>
#include <locale.h>

#include <ctime>
#include <memory>
#include <type_traits>

#include "platform/clock/local_clock.h"
#include "platform/clock/local_time.h"

namespace vantorel::platform {
namespace {

struct LocaleDeleter {
  void operator()(locale_t locale) const { freelocale(locale); }
};
using LocaleHandle = std::unique_ptr<std::remove_pointer_t<locale_t>, LocaleDeleter>;

// The time category of the user's locale as the environment (LC_ALL, LC_TIME, LANG) names it;
// the "C" locale when that one cannot be loaded.
LocaleHandle UserTimeLocale() {
  if (locale_t locale = newlocale(LC_TIME_MASK, "", nullptr)) {
    return LocaleHandle(locale);
  }
  return LocaleHandle(newlocale(LC_TIME_MASK, "C", nullptr));
}

class SystemClock final : public LocalClock {
 public:
  UtcInstant NowUtc() const override {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return {static_cast<std::int64_t>(now.tv_sec),
            static_cast<std::int32_t>(now.tv_nsec / 1'000'000)};
  }

  // Read on every call: the setting belongs to the user's environment, not to the program.
  bool Uses24HourClock() const override {
    const LocaleHandle locale = UserTimeLocale();
    if (!locale) return true;  // the "C" locale's own clock
    return !TimePatternUses12HourClock(nl_langinfo_l(T_FMT, locale.get()));
  }
};

bool IsStrftimeFlag(char c) {
  return c == '_' || c == '-' || c == '0' || c == '^' || c == '#' || c == '+';
}

}  // namespace

const LocalClock& SystemLocalClock() {
  static const SystemClock clock;
  return clock;
}

bool UtcToLocalTime(UtcInstant instant, SYSTEMTIME* local) {
  const auto seconds = static_cast<std::time_t>(instant.seconds);
  if (static_cast<std::int64_t>(seconds) != instant.seconds) return false;
  tzset();  // localtime_r need not look at TZ again; the zone may have changed since the last call
  std::tm parts{};
  if (localtime_r(&seconds, &parts) == nullptr) return false;
  const std::int64_t year = static_cast<std::int64_t>(parts.tm_year) + 1900;
  if (year < 1 || year > 30827) return false;  // the years a SYSTEMTIME holds
  local->wYear = static_cast<std::uint16_t>(year);
  local->wMonth = static_cast<std::uint16_t>(parts.tm_mon + 1);
  local->wDayOfWeek = static_cast<std::uint16_t>(parts.tm_wday);
  local->wDay = static_cast<std::uint16_t>(parts.tm_mday);
  local->wHour = static_cast<std::uint16_t>(parts.tm_hour);
  local->wMinute = static_cast<std::uint16_t>(parts.tm_min);
  // A leap second shows as :60 in some zone files; the system's times know no such second.
  local->wSecond = static_cast<std::uint16_t>(parts.tm_sec > 59 ? 59 : parts.tm_sec);
  local->wMilliseconds = static_cast<std::uint16_t>(instant.milliseconds);
  return true;
}

bool TimePatternUses12HourClock(std::string_view pattern) {
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] != '%') continue;
    ++i;
    while (i < pattern.size() && IsStrftimeFlag(pattern[i])) ++i;
    while (i < pattern.size() && pattern[i] >= '0' && pattern[i] <= '9') ++i;
    if (i < pattern.size() && (pattern[i] == 'E' || pattern[i] == 'O')) ++i;
    if (i >= pattern.size()) break;
    const char conversion = pattern[i];
    if (conversion == 'I' || conversion == 'l' || conversion == 'r') return true;
  }
  return false;
}

}  // namespace vantorel::platform
