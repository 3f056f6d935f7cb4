// "VBScript.RegExp": the regular-expression automation object, with its match collection, match
// and sub-match collection objects, on PCRE2's 16-bit library with JIT.
//
// Members, by name (case ignored):
//   RegExp            "Pattern" (text, default ""), "IgnoreCase", "Multiline", "Global" (booleans,
//                     default false) to read and write; "Execute"(subject) gives a match
//                     collection; "Replace"(subject, replacement) gives the replaced text,
//                     the replacement taking "$1".."$99", "$&", "$`", "$'" and "$$".
//                     There is no "Singleline": writing it fails and "." keeps its usual meaning.
//   match collection  "Count"; "Item"(index from 0), also the default member, gives a match.
//   match             "Value" (the default value), "FirstIndex" and "Length" in UTF-16 units,
//                     "SubMatches": a collection with "Count" and "Item"(index from 0), also the
//                     default member; a capture that took no part in the match is the empty value.
// Numbers come out as doubles.
//
// Patterns and subjects are UTF-16 and are matched unit by unit, as the script language does. The
// pattern is read with the script language's syntax and rules, translated for PCRE2:
//   - \w, \d and \b are ASCII; \s is the script language's white space and line terminators;
//   - "." matches any unit but CR, LF, U+2028 and U+2029, and with Multiline "^" and "$" match at
//     those four line terminators; without it "$" matches only at the very end;
//   - \uHHHH, \xHH, \cX, \0 and legacy octal escapes; any other escaped character stands for
//     itself; "{" that does not start a quantifier and a lone "]" or "}" are literal characters;
//   - \N refers back to group N when the pattern has that many groups (else it is an octal escape),
//     and a reference to a group that has not matched matches the empty text;
//   - only the groups (...), (?:...), (?=...) and (?!...) exist; [] matches nothing, [^] anything;
//   - IgnoreCase folds letters by Unicode's case pairs (the escape classes above never fold).
// Not reproduced: inside a repeated group the script language clears the captures at each
// repetition and drops a repetition that matched the empty text, so such a capture may hold a
// text here where it would be unset there; and its case folding never folds a non-ASCII
// character onto an ASCII one, so "k" here also matches the Kelvin sign. A count above 65535 in
// "{n,m}", beyond the engine's bound, makes the pattern invalid.
//
// Global matching finds every match from left to right; after an empty match the search goes on
// one unit further. A pattern that is not valid makes Execute and Replace fail (no value). A
// search whose backtracking runs away is stopped by the engine's match, depth and heap limits and
// fails the same way; it never hangs the caller.
//
// An object is used only on the thread that created it.
#pragma once

#include <memory>

#include "platform/automation/automation_dispatch.h"

namespace vantorel::platform {

// A new object of this class; null when it cannot be made.
std::shared_ptr<AutomationDispatch> CreateRegExpAutomationObject();

}  // namespace vantorel::platform
