#include "platform/codepage/charset.h"

#include <algorithm>

#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

// A charset name as pages and callers write it: ASCII letters, digits and the punctuation of
// registered names. Anything else is refused before a backend sees it: a system's lookup may read
// "," as the start of options, an empty name as "the process default", a name with path
// separators as a file to load, and may drop characters it does not compare.
bool IsPlainCharsetName(std::string_view name) {
  constexpr std::string_view kPunctuation = "-_.:+()";
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return IsAsciiAlphanumeric(c) || kPunctuation.find(c) != std::string_view::npos;
  });
}

}  // namespace

std::optional<CharsetDecoder> CharsetDecoder::Open(std::string_view name) {
  if (!IsPlainCharsetName(name)) return std::nullopt;
  return OpenKnown(name);
}

}  // namespace vantorel::platform
