// LocalClock: the one place the system asks what time it is and whether the user reads the time of
// day on a 12-hour or a 24-hour clock.
//
// Everything that needs "now" (GetLocalTime, and through it the time layer) or the clock setting
// (GetLocaleInfoA's LOCALE_ITIME) reads CurrentLocalClock(). The real clock reads the system's
// real-time clock and the user's time locale; ScopedLocalClock puts another clock in its place for
// as long as it lives, so tests can pin both the instant and the setting. Turning the instant into
// local time is not the clock's business: that is done by the C library, which honours TZ.
//
// The real clock keeps no state and may be read from any thread. Installing an override is meant
// for one thread at a time (a test); readers on other threads see either the old or the new clock.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vantorel::platform {

// An instant as seconds since 1970-01-01 00:00:00 UTC (floored) plus 0..999 milliseconds.
struct UtcInstant {
  std::int64_t seconds = 0;
  std::int32_t milliseconds = 0;
};

class LocalClock {
 public:
  virtual ~LocalClock() = default;
  virtual UtcInstant NowUtc() const = 0;
  // True for a 24-hour clock, false for a 12-hour one.
  virtual bool Uses24HourClock() const = 0;
};

// The clock backed by the system: CLOCK_REALTIME, and the time locale from the environment.
const LocalClock& SystemLocalClock();

// The clock in force: the innermost ScopedLocalClock's, or the system's.
const LocalClock& CurrentLocalClock();

// A clock that always gives the same instant and setting.
class PinnedLocalClock final : public LocalClock {
 public:
  PinnedLocalClock(UtcInstant now, bool uses24HourClock)
      : now_(now), uses24HourClock_(uses24HourClock) {}
  UtcInstant NowUtc() const override { return now_; }
  bool Uses24HourClock() const override { return uses24HourClock_; }

 private:
  UtcInstant now_;
  bool uses24HourClock_;
};

// Makes `clock` (or a pinned clock built from the arguments) the clock in force until destroyed,
// then restores the one before. Scopes nest; they must end in reverse order of their start.
class ScopedLocalClock {
 public:
  explicit ScopedLocalClock(const LocalClock& clock);
  ScopedLocalClock(UtcInstant now, bool uses24HourClock);
  ~ScopedLocalClock();
  ScopedLocalClock(const ScopedLocalClock&) = delete;
  ScopedLocalClock& operator=(const ScopedLocalClock&) = delete;

 private:
  std::optional<PinnedLocalClock> pinned_;
  const LocalClock* previous_;
};

// Whether a strftime pattern (the locale's T_FMT) shows the hour on a 12-hour clock: it uses %I,
// %l or %r, possibly with flags, a width or an E/O modifier; "%%" is a plain percent sign.
bool TimePatternUses12HourClock(std::string_view pattern);

}  // namespace vantorel::platform
