// The clock family's Windows backend: SystemLocalClock() on the system time and the user's time
// format, and local time from the system's time zone with the rules it gives for the year of the
// instant (so a zone whose daylight-saving dates changed over the years is read as it stood then).
//
// What the backend adds beyond the family's interface, exposed for its own tests: how it tells a
// 12-hour clock from the user's time picture. Pure; any thread.
#pragma once

#include <optional>
#include <string_view>

namespace vantorel::platform {

// Whether a Windows time picture (the user's LOCALE_STIMEFORMAT) shows the hour on a 12-hour clock:
// true for h or hh, false for H or HH, whichever comes first outside single quotes; nothing when
// the picture shows no hour at all.
std::optional<bool> TimePictureUses12HourClock(std::wstring_view picture);

}  // namespace vantorel::platform
