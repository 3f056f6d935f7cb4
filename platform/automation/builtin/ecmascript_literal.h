// The script language's own reading of text, as far as the script host needs it: the string
// literal of sloppy-mode source code with every escape form, the global unescape function, the
// conversion of a string to a number, and the clipping of a time value.
//
// Each routine follows the language's definition exactly, works on UTF-16 units as the language
// does, and takes time linear in its input. A literal that the language would reject is no value,
// never a guess. Pure functions; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform {

// The language's white space: tab, vertical tab, form feed, space, no-break space, the byte-order
// mark and every space separator.
bool IsScriptWhiteSpace(char16_t unit);
// LF, CR, U+2028 and U+2029.
bool IsScriptLineTerminator(char16_t unit);

// Reads the string literal whose opening quote (' or ") stands at `source[position]` and returns
// its value, with `position` moved past the closing quote. Escapes: \b \t \n \v \f \r, \xHH,
// \uHHHH and \u{H...} up to 10FFFF, legacy octal \0 to \377, \8 and \9 and every other escaped
// character as themselves, and a backslash before LF, CR, CR LF, U+2028 or U+2029 as a line
// continuation that leaves nothing. U+2028 and U+2029 may stand unescaped. No value (and
// `position` unchanged) for what the language rejects: a malformed \x or \u escape, an unescaped
// LF or CR, a missing closing quote.
std::optional<std::u16string> ReadStringLiteral(std::u16string_view source, std::size_t& position);

// Unescape of the value of the literal at `source[position]`, read as ReadStringLiteral reads it
// (and with the same `position` and no value where that gives none), made while the literal is
// read: the literal's own value, as long as the literal, is never held.
std::optional<std::u16string> ReadStringLiteralUnescaped(std::u16string_view source,
                                                         std::size_t& position);

// As ReadStringLiteralUnescaped, but the result is written over the start of `source` itself,
// where no read unit is needed again, and its length returned: a literal of many MiB is unescaped
// without a second string. What stood before the literal is lost, and on no value the source
// may be changed anywhere before `position`'s literal ends; what follows the literal stays.
std::optional<std::size_t> ReadStringLiteralUnescapedInPlace(std::u16string& source,
                                                             std::size_t& position);

// The global unescape: "%u" and four hexadecimal digits become that unit, "%" and two hexadecimal
// digits that character; every other unit stays.
std::u16string Unescape(std::u16string_view text);

// The number a string stands for: surrounding white space and line terminators ignored; empty
// gives 0; a signed decimal with optional fraction and exponent, or "Infinity"; an unsigned
// 0x/0o/0b integer; anything else is NaN. Correctly rounded, as the language requires.
double StringToNumber(std::u16string_view text);

// A time value as a date keeps it: NaN when not finite or beyond 8.64e15 ms either side of
// 1970-01-01 00:00:00 UTC, else truncated toward zero to whole milliseconds.
double TimeClip(double time);

}  // namespace vantorel::platform
