/*
 * Keeps the override clock in one atomic pointer; each ScopedLocalClock hands ScopedInstall an
 * exchange function over that pointer, and CurrentLocalClock uses the system clock whenever the
 * pointer is null.
 */
#include "platform/clock/local_clock.h"

#include <atomic>

namespace vantorel::platform {
namespace {

std::atomic<const LocalClock*> overrideClock{nullptr};

ScopedInstall<const LocalClock*>::Exchange OverrideExchange() {
  return [](const LocalClock* next) {
    return overrideClock.exchange(next, std::memory_order_acq_rel);
  };
}

}  // namespace

const LocalClock& CurrentLocalClock() {
  const LocalClock* clock = overrideClock.load(std::memory_order_acquire);
  return clock != nullptr ? *clock : SystemLocalClock();
}

ScopedLocalClock::ScopedLocalClock(const LocalClock& clock)
    : installed_(OverrideExchange(), &clock) {}

ScopedLocalClock::ScopedLocalClock(UtcInstant now, bool uses24HourClock)
    : pinned_(std::in_place, now, uses24HourClock), installed_(OverrideExchange(), &*pinned_) {}

}  // namespace vantorel::platform
