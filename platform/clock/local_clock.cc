#include "platform/clock/local_clock.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <type_traits>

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

std::atomic<const LocalClock*> overrideClock{nullptr};

bool IsStrftimeFlag(char c) {
  return c == '_' || c == '-' || c == '0' || c == '^' || c == '#' || c == '+';
}

}  // namespace

const LocalClock& SystemLocalClock() {
  static const SystemClock clock;
  return clock;
}

const LocalClock& CurrentLocalClock() {
  const LocalClock* clock = overrideClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemLocalClock();
}

ScopedLocalClock::ScopedLocalClock(const LocalClock& clock)
    : previous_(overrideClock.exchange(&clock, std::memory_order_acq_rel)) {}

ScopedLocalClock::ScopedLocalClock(UtcInstant now, bool uses24HourClock)
    : pinned_(std::in_place, now, uses24HourClock),
      previous_(overrideClock.exchange(&*pinned_, std::memory_order_acq_rel)) {}

ScopedLocalClock::~ScopedLocalClock() {
  overrideClock.store(previous_, std::memory_order_release);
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
