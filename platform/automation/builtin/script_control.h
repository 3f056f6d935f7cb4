// "ScriptControl": the script host, for exactly the statements the system sends it. It is no
// general interpreter: nothing outside the two statement forms below is ever run, so text that
// reached a statement from the network can at worst fail to compile.
//
// Members, by name (case ignored):
//   "Language"          "JScript" in any case may be written (and is read back); any other
//                       language fails. Statements and procedures need it set.
//   "ExecuteStatement"  (statement) defines the procedure of one of these statements and gives
//                       the empty value:
//                         function NAME(){var x='LITERAL';return unescape(x);}
//                         function NAME(){var d,s;d=new Date();d.setTime('TEXT');return(d);}
//                       White space and line terminators may stand between any two tokens;
//                       beyond that the text must be as shown (semicolons, single quotes and
//                       variable names included), even where the language would accept more. The
//                       literals are read as the script language reads them (ecmascript_literal.h);
//                       a later definition of NAME replaces an earlier one. Any other statement,
//                       an invalid literal, a NAME that is a reserved word or not an ASCII
//                       identifier, fails as a compile error would and defines nothing.
//   "Run"               (NAME, arguments...) runs a defined procedure; the arguments are ignored,
//                       as the procedures take none. The first form gives the text
//                       unescape(LITERAL); the second a date object whose time is TEXT read as a
//                       number and clipped to a time value (NaN when it is no number or out of
//                       range). An unknown NAME (compared with case, as the language does) fails.
// Where such a statement means more to the language than it seems to, the host follows the
// language: a line break right after "return" ends the procedure there, so it gives undefined (the
// empty value); a procedure named "unescape" or "Date" takes the place of the global one in later
// runs.
//
// A date object's default value is its time in the machine's local time (the clock family's
// UtcToLocalTime: the system's time zone, on POSIX the C library's, so TZ applies) as six fields
// separated by single spaces: weekday "Sun".."Sat", month "Jan".."Dec", day without leading zero,
// 24-hour "HH:MM:SS", the zone "UTC+HHMM" or "UTC-HHMM" (UTC+0000 at no offset), and the year
// written plainly, e.g. "Sat Feb 1 12:34:56 UTC+0800 2020". A date whose time is NaN reads "NaN".
// The fields are worked out each time the value is read.
//
// An object is used on the thread that created it, inside that thread's apartment.
#pragma once

#include <memory>

#include "platform/automation/automation_dispatch.h"

namespace vantorel::platform {

// A new object of this class; null when it cannot be made.
std::shared_ptr<AutomationDispatch> CreateScriptControl();

}  // namespace vantorel::platform
