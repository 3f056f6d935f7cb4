// The clock family's POSIX backend: SystemLocalClock() on CLOCK_REALTIME and the user's time
// locale, and local time from the C library (localtime_r, which honours TZ).
//
// What the backend adds beyond the family's interface, exposed for its own tests: how it tells a
// 12-hour clock from the locale's time pattern. Pure; any thread.
#pragma once

#include <string_view>

namespace vantorel::platform {

// Whether a strftime pattern (the locale's T_FMT) shows the hour on a 12-hour clock: it uses %I,
// %l or %r, possibly with flags, a width or an E/O modifier; "%%" is a plain percent sign.
bool TimePatternUses12HourClock(std::string_view pattern);

}  // namespace vantorel::platform
