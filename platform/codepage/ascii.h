// The ASCII character classes and the ASCII case folding that every layer shares, for any
// character width: bytes of code page 936 or UTF-8 (whose ASCII bytes are ASCII characters and
// never part of a two-byte character's lead), and UTF-16 units.
//
// Only ASCII letters fold: the system's names, header names, scheme names, charset labels and
// case-blind searches all compare ASCII letters without case and every other character exactly.
// Pure, constexpr functions; any thread.
#pragma once

#include <cstddef>
#include <string_view>

namespace vantorel::platform {

// 'A'..'Z' become 'a'..'z'; every other character stays.
template <typename Char>
constexpr Char FoldAscii(Char c) {
  return (c >= Char{'A'} && c <= Char{'Z'}) ? static_cast<Char>(c + ('a' - 'A')) : c;
}

// Whether two runs of characters are the same with ASCII letters compared without case.
template <typename Char>
constexpr bool EqualsIgnoringAsciiCase(std::basic_string_view<Char> a,
                                       std::basic_string_view<Char> b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

template <typename Char>
constexpr bool IsAsciiDigit(Char c) {
  return c >= Char{'0'} && c <= Char{'9'};
}

template <typename Char>
constexpr bool IsAsciiLetter(Char c) {
  return (c >= Char{'a'} && c <= Char{'z'}) || (c >= Char{'A'} && c <= Char{'Z'});
}

template <typename Char>
constexpr bool IsAsciiAlphanumeric(Char c) {
  return IsAsciiLetter(c) || IsAsciiDigit(c);
}

template <typename Char>
constexpr bool IsOctalDigit(Char c) {
  return c >= Char{'0'} && c <= Char{'7'};
}

// The value of a hexadecimal digit in either case, or -1 for any other character.
template <typename Char>
constexpr int HexDigitValue(Char c) {
  if (IsAsciiDigit(c)) return static_cast<int>(c - Char{'0'});
  if (c >= Char{'a'} && c <= Char{'f'}) return static_cast<int>(c - Char{'a'}) + 10;
  if (c >= Char{'A'} && c <= Char{'F'}) return static_cast<int>(c - Char{'A'}) + 10;
  return -1;
}

}  // namespace vantorel::platform
