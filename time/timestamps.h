// Millisecond timestamps and the time stamp of every output entry.
//
// A timestamp text is decimal digits: the 13-character form is the seconds since 1970-01-01
// 00:00:00 UTC followed by exactly three digits of milliseconds, the 10-character form the seconds
// alone. CurrentDateTime turns the present moment into a local DateTime by way of such a timestamp
// and the script host's Date object, so it is the machine's local time, to the second, in every
// zone and across daylight-saving changes.
//
// TimestampToText enters the calling thread's apartment and leaves it before returning, on every
// path; everything runs on the calling thread (the GUI thread in the system). Failures give the
// empty text or EarliestDateTime; nothing is reported.
#pragma once

#include "text/text.h"
#include "time/date_time.h"

namespace vantorel {

// The present moment as a local DateTime with whole seconds; EarliestDateTime when the script host
// is missing or its Date text cannot be read.
DateTime CurrentDateTime();

// The present moment as a timestamp text. The 13-digit form pads a shorter text (a seconds count
// of nine digits or fewer) with trailing "0"s; with `tenDigits` the first 10 characters of the
// seconds-and-milliseconds text are taken, padded with "0"s to 10.
Text CurrentTimestamp(bool tenDigits = false);

// A timestamp as a local date-time text.
//   - Exactly 10 characters: read as seconds counted from 1970-01-01 08:00:00 on the calendar (the
//     same text on every machine) and written as "yyyy-MM-dd  HH:mm:ss" (two spaces), or with
//     "hh" on a 12-hour clock setting, without AM/PM.
//   - Any other length: the script host's Date for that many milliseconds since the Unix epoch,
//     in local time, written as year-month-day hour:minute:second with the month number without a
//     leading zero and the day as the script wrote it, e.g. "2020-2-1 12:34:56". The empty text
//     when the host cannot be created or its Date text has fewer than six fields.
Text TimestampToText(const Text& timestamp);

}  // namespace vantorel
