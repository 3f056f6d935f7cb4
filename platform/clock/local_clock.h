// LocalClock: the one place the system asks what time it is and whether the user reads the time of
// day on a 12-hour or a 24-hour clock.
//
// Everything that needs "now" (GetLocalTime, and through it the time layer) or the clock setting
// (GetLocaleInfoA's LOCALE_ITIME) reads CurrentLocalClock(). The real clock reads the system's
// real-time clock and the user's time locale; ScopedLocalClock puts another clock in its place for
// as long as it lives, so tests can pin both the instant and the setting. Turning the instant into
// local time is not the clock's business: that is the backend's UtcToLocalTime (local_time.h),
// which follows the system's time zone (on POSIX, the C library's, which honours TZ).
//
// The real clock keeps no state and may be read from any thread. Installing an override is meant
// for one thread at a time (a test); readers on other threads see either the old or the new clock.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/common/scoped_install.h"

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

// The clock backed by the system, made at first use. Defined by the backend (posix/ reads
// CLOCK_REALTIME and the time locale from the environment), not here, so that this interface
// knows none of them.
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

 private:
  std::optional<PinnedLocalClock> pinned_;  // before installed_: it must outlive the scope
  ScopedInstall<const LocalClock*> installed_;
};

}  // namespace vantorel::platform
