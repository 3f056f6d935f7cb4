// Cookie texts and how two of them merge.
//
// A CookieText lists cookies as items separated by exactly "; " (a semicolon without a following
// blank does not separate). An item is name=value; its name is the text before the first "=",
// blanks trimmed, or the whole item trimmed when it has no "=". An item whose last eight bytes are
// "=deleted" marks its cookie as deleted. Names, items and the mark compare byte for byte.
//
// MergeCookies combines the cookies a request submitted with those its response set: the response's
// items first in their order, then the submitted ones whose names the response does not use;
// deleted cookies are dropped along with the submitted cookie of that name, and exact duplicates
// keep their first occurrence. Work is linear in the number of items.
//
// Pure functions over texts (MergeCookies also writes back its two arguments). Safe on any thread.
#pragma once

#include <cstdint>

#include "text/text.h"
#include "text/text_array.h"

namespace vantorel {

using CookieText = Text;

// Merges `newCookies` into `oldCookies` and returns the result. On return `oldCookies` holds the
// result too, and `newCookies` its normalised form (trimmed, a final ";" followed by a blank).
CookieText MergeCookies(CookieText& oldCookies, CookieText& newCookies);

// The name of one item: the text before its first "=", trimmed; the whole item trimmed without "=".
Text CookieName(const Text& item);

// Whether some item's name equals `name`. Not called by the program itself; the tests do.
bool HasCookieName(const TextArray& items, const Text& name);

// The position, from 1, of the first item equal to `text`, or -1. Not called by the program
// itself; the tests do.
std::int64_t IndexOfItem(const TextArray& items, const Text& text);

// The distinct items of `text` split at `separator`, in their first order, joined by `separator`.
Text RemoveDuplicateItems(const Text& text, const Text& separator);

// Whether the text holds a control character (bytes 0x00 to 0x1F and 0x7F; no byte of a two-byte
// character of code page 936 is one). A cookie holding one is never kept or sent: a CR or LF in it
// would end the Cookie line and start a header line of its own on the next request.
bool HoldsControlCharacter(const Text& text);

// The cookie text without its items that hold a control character; the text itself, byte for
// byte, when none does.
CookieText CookiesWithoutControlCharacters(const CookieText& cookies);

}  // namespace vantorel
