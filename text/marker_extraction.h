// Cutting text out of a larger text by markers: the value of a named header line, what lies left
// or right of a marker, and what lies between two markers.
//
// Pure functions over texts, built on the primitives of text_primitives.h, so they share their
// character walk: markers match only where a character starts. Where nothing can be cut out the
// result is the empty text; nothing fails. Safe on any thread.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace vantorel {

// The value of the first line of a CR LF separated header block that begins with `name` (byte
// for byte): the text after the last `name` + ": " in that line that does not end the line, so a
// value may itself hold ": ". The first line that begins with the name decides, even when it
// yields nothing. Values are not trimmed.
Text GetHeaderValue(const Text& block, const Text& name);

// The text after an occurrence of `marker`.
//   start >= 0: the last occurrence whose last byte lies at or before position L - start - 1
//               (so with 0, an occurrence that ends with the final byte is passed over);
//   start <  0: the first occurrence at or after position -start.
Text TextRightOf(const Text& text, const Text& marker, std::int64_t start = 0,
                 bool ignoreCase = false);

// The text before an occurrence of `marker`.
//   start >= 0: the first occurrence at or after position start (0 meaning 1);
//   start == -1: the last occurrence ending at or before position L - 1;
//   start <= -2: the last occurrence ending at or before position L + start - 1.
Text TextLeftOf(const Text& text, const Text& marker, std::int64_t start = 0,
                bool ignoreCase = false);

// The bytes after the first `left` at or after `start` and before the first `right` after it.
// In both markers "#引号" stands for a double quote, so callers can write markers holding quotes.
Text TextBetween(const Text& text, const Text& left, const Text& right, std::int64_t start = 0,
                 bool ignoreCase = false);

}  // namespace vantorel
