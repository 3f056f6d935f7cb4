// DateTime: a point in local time as an automation date, and the primitives on it: reading a
// date-time text, moving by seconds, whole seconds between two points, and the local clock.
//
// A DateTime counts days from 1899-12-30 00:00 with the time of day as the fraction; before that
// day the whole part counts back while the fraction counts forward into the day (-1.25 is
// 1899-12-29 06:00), as automation dates do. The earliest value the system uses is
// EarliestDateTime, 100-01-01 00:00:00: it stands for "no readable date-time".
//
// Pure functions of their arguments except LocalNow, which reads the clock in force
// (platform/local_clock.h). Safe on any thread.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace vantorel {

using DateTime = double;

inline constexpr DateTime EarliestDateTime = -657434.0;

// Reads "year month day [hour minute second]" texts such as "2020-02-01 12:34:56",
// "1970.01.01 08:00:00" or "2020年2月1日12时34分56秒" (code page 936). Groups of ASCII digits
// follow each other, each ended by a non-digit or by its maximum length, each followed by at most
// one separator:
//   year 1-4 digits, then one of - . / : 年      month 1-2 digits, then one of - . / : 月
//   day 1-2 digits, then one of space - . / : 日  hour 0-2 digits, then one of - . / : 时
//   minute 0-2 digits, then one of - . / : 分     second 0-2 digits
// after which the text ends or goes on with 秒 (anything after 秒 is ignored). A group without
// digits counts as 0. The year must be 100..9999 and the rest a real date and time of day (no
// hour 24, no second 60); anything else, including the empty text, gives EarliestDateTime.
DateTime TextToDateTime(const Text& text);

// `value` moved by `seconds` seconds (backwards for a negative count) on the calendar; 0 gives
// `value` itself.
DateTime AddSeconds(DateTime value, std::int32_t seconds);

// 0 when the two are equal; otherwise (later - earlier) in seconds, nudged up by
// 5.787037037037037e-6 against rounding error and truncated toward zero. The nudge serves `later`
// at or after `earlier`; the other way round a whole number of seconds comes out one short toward
// zero (-1 gives 0). Results beyond the 32-bit range give its nearest end; NaN gives 0.
// Part of the date-time primitives; the program itself does not call it, the tests do.
std::int32_t SecondsBetween(DateTime later, DateTime earlier);

// The current local date and time to the whole second (milliseconds dropped); EarliestDateTime when
// the clock reads a time outside the years 100..9999. Part of the date-time primitives; the
// program itself does not call it (its entries take their time from a timestamp), the tests do.
DateTime LocalNow();

}  // namespace vantorel
