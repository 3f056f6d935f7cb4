// Whole strings through the code-page calls of code_page.h: the one place that sizes a result.
//
// A conversion runs once, into room for the longest result the code page can make (a byte never
// makes more than one UTF-16 unit; a unit makes at most two bytes of code page 936 and three of
// UTF-8), and the result is cut to what was written. Should the bound ever prove too small, the
// size is measured and the conversion run again, so a result is never cut short. Where the
// result may be very large and memory counts more than one more pass (a whole page text), the
// caller asks for the size to be measured first instead.
//
// The calls' own rules hold: nothing fails, bad bytes become U+FFFD, characters the code page
// cannot hold become "?"; an unknown code page gives the empty result. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vantorel::platform {

enum class ResultRoom {
  kLongest,       // one pass into room for the longest result
  kMeasureFirst,  // a measuring pass, then one into exactly the room needed
};

std::u16string MultiByteToWideString(std::uint32_t codePage, std::string_view bytes);

std::string WideToMultiByteString(std::uint32_t codePage, std::u16string_view wide,
                                  std::uint32_t flags = 0, ResultRoom room = ResultRoom::kLongest);

// Whether the bytes are well-formed UTF-8: shortest forms only, no surrogates, nothing past
// U+10FFFF. Text that is not is never handed on as if it were: ill-formed UTF-8 would otherwise be
// converted with replacement characters, quietly changing what was meant.
bool IsValidUtf8(std::string_view bytes);

}  // namespace vantorel::platform
