// Local time and locale formatting shaped like the operating-system calls they stand in for:
// GetLocalTime, GetLocaleInfoA, GetDateFormatA, GetTimeFormatA, and the automation-date
// conversions VariantTimeToSystemTime and SystemTimeToVariantTime.
//
// "Now" and the user's 12/24-hour setting come from CurrentLocalClock() (local_clock.h); local
// time is the system's view of that instant (UtcToLocalTime, defined by the backend: on POSIX the
// C library's, so TZ, daylight saving included, is honoured). Everything else here is the same on
// every system.
//
// An automation date is a double counting days from 1899-12-30 00:00, the time of day in its
// fraction. Before that day the whole part counts back while the fraction still counts forward
// into the day: -1.25 is 1899-12-29 06:00. Only 100-01-01 .. 9999-12-31 can be converted.
//
// The formatting calls take a picture and write into the caller's buffer like the calls they
// replace: the return value counts the characters written including the NUL; a capacity of 0 asks
// for that count without writing; a buffer that is too small, an invalid SYSTEMTIME, a null
// picture or unsupported flags write nothing and return 0. Date pictures know
//   d dd ddd dddd   day of month without / with leading zero, day name abbreviated / full
//   M MM MMM MMMM   month number without / with leading zero, month name abbreviated / full
//   y yy            the year's last two digits without / with leading zero
//   yyy yyyy ...    the whole year in (at least) four digits
// and time pictures
//   h hh H HH       hour on a 12-hour / 24-hour clock, without / with leading zero
//   m mm s ss       minute, second, without / with leading zero
//   t tt            the first letter of / the whole designator "AM" or "PM"
// Longer runs of a letter act like the longest form above. Text between single quotes is copied
// as it is and '' stands for one quote, inside quotes or out; every other character, including the
// other kind's picture letters, is copied. Pictures and results are code-page-936 texts: a two-byte
// character is copied whole, so its second byte is never taken for a picture letter. Day and month
// names and the designators are English whatever the locale.
//
// No state of its own; safe on any thread.
#pragma once

#include <cstdint>

#include "platform/clock/local_clock.h"

namespace vantorel::platform {

struct SYSTEMTIME {
  std::uint16_t wYear;
  std::uint16_t wMonth;
  std::uint16_t wDayOfWeek;  // 0 = Sunday
  std::uint16_t wDay;
  std::uint16_t wHour;
  std::uint16_t wMinute;
  std::uint16_t wSecond;
  std::uint16_t wMilliseconds;
};

using LCID = std::uint32_t;
using LCTYPE = std::uint32_t;

// The locales the calls accept; all of them mean the user's locale.
inline constexpr LCID LOCALE_NEUTRAL = 0x0000;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;

// "0" for a 12-hour clock, "1" for a 24-hour clock. The only locale value the system reads.
inline constexpr LCTYPE LOCALE_ITIME = 0x23;

// GetTimeFormatA: read h and hh as H and HH. The only flag supported.
inline constexpr std::uint32_t TIME_FORCE24HOURFORMAT = 0x08;

// `instant` as the system's local date and time, the milliseconds and the day of the week
// included; false when the system cannot place it in local time or it lies outside the years a
// SYSTEMTIME holds (1 to 30827). Defined by the backend, not here.
bool UtcToLocalTime(UtcInstant instant, SYSTEMTIME* local);

// The current local date and time, to the millisecond. A clock reading the C library cannot place
// in local time (or outside the years SYSTEMTIME holds) gives all fields 0. Only LocalNow of the
// time layer calls it, which the program itself does not use.
void GetLocalTime(SYSTEMTIME* systemTime);

// Writes the value of `type` with its NUL into `data` (capacity `capacity`); returns the count
// written including the NUL, 0 for an unknown locale or type or a buffer that is too small.
int GetLocaleInfoA(LCID locale, LCTYPE type, char* data, int capacity);

// Formats the date of `date` (the current local time when null) by `picture`; `flags` must be 0.
// The day of the week is taken from the date; the SYSTEMTIME's own wDayOfWeek is not read.
int GetDateFormatA(LCID locale, std::uint32_t flags, const SYSTEMTIME* date, const char* picture,
                   char* dateText, int capacity);

// Formats the time of day of `time` (the current local time when null) by `picture`; `flags` is 0
// or TIME_FORCE24HOURFORMAT.
int GetTimeFormatA(LCID locale, std::uint32_t flags, const SYSTEMTIME* time, const char* picture,
                   char* timeText, int capacity);

// The automation date as a SYSTEMTIME, rounded to the nearest second (milliseconds 0); 1 on
// success, 0 for NaN or a value outside 100-01-01 00:00:00 .. 9999-12-31 23:59:59.
int VariantTimeToSystemTime(double variantTime, SYSTEMTIME* systemTime);

// The SYSTEMTIME as an automation date, milliseconds and day of the week ignored; 1 on success, 0
// for a field out of range or a year outside 100..9999.
int SystemTimeToVariantTime(const SYSTEMTIME* systemTime, double* variantTime);

}  // namespace vantorel::platform
