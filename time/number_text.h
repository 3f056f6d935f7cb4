// Numbers to texts and back, and texts made of repeats: the small helpers the timestamp and
// locale routines are written with.
//
// Pure functions of their arguments; safe on any thread.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace vantorel {

// Decimal digits with a leading "-" for negative values, as printf's "%d" writes them.
Text NumberToText(std::int32_t value);
Text NumberToText(std::int64_t value);
// As printf's "%.13g": a whole number below 10^13 comes out as its plain digits.
Text NumberToText(double value);

// Skips leading white space, reads an optional sign and decimal digits and stops at the first
// other character; no digits give 0. A value beyond the 32-bit range gives the nearest end of it.
std::int32_t TextToInteger(const Text& text);

// `count` copies of `text`; empty for a count of 0 or less.
Text RepeatText(std::int64_t count, const Text& text);

// `count` spaces; empty for a count below 1.
Text SpaceText(std::int64_t count);

}  // namespace vantorel
