// The text primitives every other routine of the system is written with: searching forwards and
// from the end, head, tail and slice, replacement, splitting, trimming, and moving between Text
// and Bytes.
//
// Texts are walked as code page 936 sees them: a byte of 0x80 or more starts a two-byte
// character and the byte after it is its second byte, so a search only ever matches where a
// character starts. A lead byte with nothing after it is a character of its own at the end.
// TextHead, TextTail and TextSlice count plain bytes and may cut a two-byte character in half.
//
// Every routine is a pure function of its arguments, never fails and accepts any input: positions
// far outside the text, negative counts and empty sought texts give the results documented below.
// Searches, ReplaceText, SplitText and ReplaceBytes take time linear in the text for a given sought
// text. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>

#include "text/bytes.h"
#include "text/text.h"
#include "text/text_array.h"

namespace vantorel {

// Number of bytes of the text.
std::int64_t TextLength(const Text& text);

// Position (from 1) of the first occurrence of `sought` that starts at or after `start`, or -1.
// The search begins at byte offset max(start - 1, 0), and that byte counts as a character start
// even when it is the second byte of a two-byte character. An empty `sought` gives 1 whenever the
// searched region is not empty. With `ignoreCase` the ASCII letters match their other case, byte by
// byte over the sought text (second bytes of two-byte characters included).
std::int64_t FindText(const Text& text, const Text& sought,
                      std::optional<std::int64_t> start = std::nullopt, bool ignoreCase = false);

// Position of the last occurrence of `sought` whose last byte lies at or before position
// start - 1; without `start` the whole text is searched. An empty `sought` gives 1 when that limit
// is past the first byte, else -1. Note that a given start of 0 or 1 leaves nothing to search.
std::int64_t FindTextFromEnd(const Text& text, const Text& sought,
                             std::optional<std::int64_t> start = std::nullopt,
                             bool ignoreCase = false);

// The first `count` bytes; empty for count <= 0.
Text TextHead(const Text& text, std::int64_t count);
// The last `count` bytes; empty for count <= 0.
Text TextTail(const Text& text, std::int64_t count);
// At most `count` bytes from position `start`; empty when start is outside the text or count <= 0.
Text TextSlice(const Text& text, std::int64_t start, std::int64_t count);

// Every occurrence of `sought`, found from the start without overlaps, replaced by
// `replacement`; replacements are not searched again. An empty `sought` gives a copy.
Text ReplaceText(const Text& text, const Text& sought, const Text& replacement = Text(),
                 bool ignoreCase = false);

// The pieces between occurrences of `separator`. Inner empty pieces stay; a trailing separator
// adds no empty piece; the empty text gives no pieces; an empty separator gives the whole text.
TextArray SplitText(const Text& text, const Text& separator);

// The text without leading and trailing blanks: the byte 0x20 and the ideographic space A1 A1.
// Tabs, CR and LF stay. A lead byte left dangling at the very end is removed too.
Text TrimText(const Text& text);

// The text's bytes, without a terminator.
Bytes TextToBytes(const Text& text);
// The bytes up to the first NUL byte, or all of them.
Text BytesToText(const Bytes& bytes);

// As ReplaceText on raw bytes, matching byte by byte, after at most `maximum` replacements (all
// when absent or negative). Empty input, an empty `sought` or a maximum of 0 give a copy.
// Part of the shared text routines; the program itself does not call it, the tests and the
// benchmarks do.
Bytes ReplaceBytes(const Bytes& bytes, const Bytes& sought, const Bytes& replacement,
                   std::optional<std::int64_t> maximum = std::nullopt);

}  // namespace vantorel
