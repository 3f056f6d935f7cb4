// Date-time texts written by the platform's locale formatting, and the user's 12/24-hour setting.
//
// FormatDateTimeLocal hands a DateTime to the platform's date and time pictures (see
// platform/local_time.h for the picture letters). Failures give the empty text or the 12-hour
// setting; nothing is reported.
//
// No state of its own; runs on the calling thread (the GUI thread in the system).
#pragma once

#include <cstdint>

#include "text/text.h"
#include "time/date_time.h"

namespace vantorel {

// The date part by `datePicture`, a space, and the time part by `timePicture`, trimmed at both
// ends. A picture shorter than 3 characters leaves its part empty, and so does a part the platform
// cannot format; a value outside 100-01-01 .. 9999-12-31 gives the empty text. The time part
// reads 12-hour pictures (h, hh) as 24-hour ones when `force24Hour` is set. Each part holds at
// most 49 characters.
Text FormatDateTimeLocal(DateTime value, const Text& datePicture, const Text& timePicture,
                         bool force24Hour = false);

// 1 when the user's clock setting is a 24-hour clock, 0 for a 12-hour one or when the setting
// cannot be read.
std::int32_t QueryLocale24Hour();

}  // namespace vantorel
