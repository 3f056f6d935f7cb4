// Moving texts between code page 936 and the encodings at the system's edges.
//
// AnsiToWide and WideToAnsi turn a Text into the UTF-16 data the HTTP transport takes and UTF-16
// data it hands back into a Text, always with code page 936 whatever the machine's locale is.
// TextFromUtf8 and TextToUtf8 serve the GUI boundary and the source code, which are UTF-8. None of
// them fails: bytes that are not valid code page 936 still convert, and characters code page 936
// cannot hold become "?".
//
// The `_gbk` literal keeps the system's own Chinese texts readable in the source: "解析"_gbk is
// the code-page-936 Text of that UTF-8 literal, converted once at its first use and then shared.
//
// Safe on any thread.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "text/bytes.h"
#include "text/text.h"

namespace vantorel {

// The text as UTF-16 units, low byte first, ended by one NUL unit unless `dropTerminator`. The
// empty text gives empty Bytes, without a terminator.
Bytes AnsiToWide(const Text& text, bool dropTerminator = false);

// The UTF-16 units (low byte first; an odd last byte is ignored) up to the first NUL unit, as a
// code-page-936 text. Base characters followed by combining marks become the precomposed character
// where one exists.
Text WideToAnsi(const Bytes& wide);

// UTF-8 to code page 936 and back. Invalid UTF-8 sequences become "?" in the Text.
Text TextFromUtf8(std::string_view utf8);
std::string TextToUtf8(const Text& text);

// A string literal as a template argument, so that each literal converts once.
template <std::size_t N>
struct Utf8Literal {
  char bytes[N];
  consteval Utf8Literal(const char (&literal)[N]) {  // NOLINT(google-explicit-constructor)
    std::copy_n(literal, N, bytes);
  }
  constexpr std::string_view View() const { return {bytes, N - 1}; }
};

namespace literals {

template <Utf8Literal Literal>
const Text& operator""_gbk() {
  static const Text converted = TextFromUtf8(Literal.View());
  return converted;
}

}  // namespace literals
}  // namespace vantorel
