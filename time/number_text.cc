/*
 * Converts between numbers and their decimal texts and builds repeated texts. The integer reader
 * clamps to the 32-bit range instead of overflowing, and the double writer is bound to the "C"
 * number format.
 */
#include "time/number_text.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string>

namespace vantorel {
namespace {

bool IsWhiteSpace(unsigned char c) {
  // Space, tab, LF, VT, FF and CR, as isspace counts them in the "C" locale.
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

Text NumberToText(std::int32_t value) {
  return NumberToText(static_cast<std::int64_t>(value));
}

Text NumberToText(std::int64_t value) {
  char digits[24];
  // 24 bytes hold the longest int64, "-9223372036854775808" (20 characters), plus the NUL.
  std::snprintf(digits, sizeof digits, "%" PRId64, value);
  return Text(digits);
}

// to_chars writes what "%.13g" writes in the "C" locale, whatever LC_NUMERIC the GUI toolkit set.
Text NumberToText(double value) {
  char digits[32];
  // to_chars writes no NUL, so the text takes its length from result.ptr.
  const auto result =
      std::to_chars(digits, digits + sizeof digits, value, std::chars_format::general, 13);
  return Text(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

std::int32_t TextToInteger(const Text& text) {
  const std::string_view bytes = text.View();
  std::size_t i = 0;
  while (i < bytes.size() && IsWhiteSpace(static_cast<unsigned char>(bytes[i]))) ++i;
  bool negative = false;
  if (i < bytes.size() && (bytes[i] == '+' || bytes[i] == '-')) negative = bytes[i++] == '-';
  // Accumulated as a magnitude that stops growing just past the 32-bit range.
  constexpr std::int64_t kLimit = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9'; ++i) {
    // The cap at 2^31 keeps the magnitude from overflowing on long digit runs. "-2147483648" still
    // gives int32's minimum exactly, and "2147483648" is clamped below to the maximum.
    magnitude = std::min(magnitude * 10 + (bytes[i] - '0'), kLimit);
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(
      value, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

Text RepeatText(std::int64_t count, const Text& text) {
  Text repeated;
  if (count <= 0 || text.Empty()) return repeated;
  repeated.Reserve(count * text.Length());
  for (std::int64_t i = 0; i < count; ++i) repeated += text;
  return repeated;
}

Text SpaceText(std::int64_t count) {
  if (count < 1) return Text();
  return Text::FromString(std::string(static_cast<std::size_t>(count), ' '));
}

}  // namespace vantorel
