#include "text/text_primitives.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/codepage/ascii.h"
#include "platform/codepage/unit_scan.h"

namespace vantorel {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

bool IsLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

using platform::EqualsIgnoringAsciiCase;
using platform::FoldAscii;

std::size_t NextCharacterStart(std::string_view text, std::size_t at) {
  return at + (IsLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1);
}

// Where characters start is decided looking backwards. A byte below 0x80 is never a lead byte, so
// the byte after it always starts a character; in a run of bytes of 0x80 and above after a
// character start the bytes pair up as lead and second byte. A place is therefore a character
// start exactly when the run of bytes >= 0x80 just before it, counted back to the nearest byte
// below 0x80 or to a place known to start a character, has even length. Looking back only as far
// as the last known start keeps a search linear: each byte is looked at this way at most once.

// The length of the run of bytes >= 0x80 that ends just before `at`, counted no further back than
// `known` (known <= at).
std::size_t HighRunBefore(const unsigned char* bytes, std::size_t known, std::size_t at) {
  std::size_t from = at;
#if defined(__SSE2__)
  while (from - known >= 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + from - 16));
    const auto low = ~static_cast<unsigned>(_mm_movemask_epi8(block)) & 0xFFFFu;
    // The last byte below 0x80 in the block ends the run.
    if (low != 0) return at - (from - 16 + static_cast<std::size_t>(std::bit_width(low)));
    from -= 16;
  }
#else
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (from - known >= 8) {
    std::uint64_t word;
    std::memcpy(&word, bytes + from - 8, sizeof word);
    if ((word & kHighBits) != kHighBits) break;
    from -= 8;
  }
#endif
  while (from > known && IsLeadByte(bytes[from - 1])) --from;
  return at - from;
}

// Picks out the places where an occurrence of the sought text may start: those whose first byte
// and whose byte at the sought text's last offset are the sought text's (in either case when
// ignoring case). Sixteen places are looked at in one step where the processor allows.
class CandidateFilter {
 public:
  CandidateFilter(std::string_view sought, bool ignoreCase)
      : lastOffset_(sought.size() - 1),
        first_(Cases(static_cast<unsigned char>(sought.front()), ignoreCase)),
        last_(Cases(static_cast<unsigned char>(sought.back()), ignoreCase)) {
#if defined(__SSE2__)
    firstA_ = _mm_set1_epi8(static_cast<char>(first_[0]));
    firstB_ = _mm_set1_epi8(static_cast<char>(first_[1]));
    lastA_ = _mm_set1_epi8(static_cast<char>(last_[0]));
    lastB_ = _mm_set1_epi8(static_cast<char>(last_[1]));
#endif
  }

  bool Fits(const unsigned char* at) const {
    return (at[0] == first_[0] || at[0] == first_[1]) &&
           (at[lastOffset_] == last_[0] || at[lastOffset_] == last_[1]);
  }

  // Bit i is set when place at + i fits, for i < 16; reads up to at[15 + sought length - 1].
  std::uint32_t Fits16(const unsigned char* at) const {
#if defined(__SSE2__)
    const __m128i firsts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const __m128i lasts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + lastOffset_));
    const __m128i fits = _mm_and_si128(
        _mm_or_si128(_mm_cmpeq_epi8(firsts, firstA_), _mm_cmpeq_epi8(firsts, firstB_)),
        _mm_or_si128(_mm_cmpeq_epi8(lasts, lastA_), _mm_cmpeq_epi8(lasts, lastB_)));
    return static_cast<std::uint32_t>(_mm_movemask_epi8(fits));
#else
    std::uint32_t mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= Fits(at + i) ? 1u << i : 0u;
    return mask;
#endif
  }

 private:
  using ByteCases = std::array<unsigned char, 2>;
  // The byte and its other case; the byte twice when it has no other case or case counts.
  static ByteCases Cases(unsigned char byte, bool ignoreCase) {
    if (!ignoreCase) return {byte, byte};
    const unsigned char lower = FoldAscii(byte);
    return {lower, (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - ('a' - 'A'))
                                                  : lower};
  }

  std::size_t lastOffset_;
  ByteCases first_;
  ByteCases last_;
#if defined(__SSE2__)
  __m128i firstA_, firstB_, lastA_, lastB_;
#endif
};

bool MatchesAt(const unsigned char* at, std::string_view sought, bool ignoreCase) {
  const std::string_view here(reinterpret_cast<const char*>(at), sought.size());
  return ignoreCase ? EqualsIgnoringAsciiCase(here, sought) : here == sought;
}

// The offset of the first occurrence of a non-empty `sought` that starts at a character start at
// or after `from` (which itself counts as one) and ends at or before `end`; kNotFound if none.
std::size_t FindAtCharacterStart(std::string_view text, std::string_view sought, std::size_t from,
                                 std::size_t end, bool ignoreCase) {
  const std::size_t length = sought.size();
  if (from >= end || end - from < length) return kNotFound;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  // `known` is the last place known to start a character: the search's first byte, or the byte
  // after an occurrence found on a second byte.
  std::size_t known = from;
  if (!ignoreCase) {
    // The byte search finds the occurrences; only their place is left to check.
    while (end - known >= length) {
      const char* hit =
          platform::FindBytes(text.data() + known, end - known, sought.data(), length);
      if (hit == nullptr) return kNotFound;
      const auto found = static_cast<std::size_t>(hit - text.data());
      if (HighRunBefore(bytes, known, found) % 2 == 0) return found;
      known = found + 1;
    }
    return kNotFound;
  }
  const CandidateFilter filter(sought, ignoreCase);
  const std::size_t lastPlace = end - length;
  const auto occursAt = [&](std::size_t at) {
    if (!MatchesAt(bytes + at, sought, ignoreCase)) return false;
    if (HighRunBefore(bytes, known, at) % 2 == 0) return true;
    known = at + 1;
    return false;
  };
  std::size_t at = from;
  for (; at + 15 <= lastPlace; at += 16) {
    for (std::uint32_t fits = filter.Fits16(bytes + at); fits != 0; fits &= fits - 1) {
      const std::size_t place = at + static_cast<std::size_t>(std::countr_zero(fits));
      if (occursAt(place)) return place;
    }
  }
  for (; at <= lastPlace; ++at) {
    if (filter.Fits(bytes + at) && occursAt(at)) return at;
  }
  return kNotFound;
}

// The offset of the last occurrence of a non-empty `sought` that starts at a character start,
// walking from the text's first byte, and ends at or before `limit`; kNotFound if none. The places
// are tried from the end, so the search stops at the last occurrence.
std::size_t FindLastAtCharacterStart(std::string_view text, std::string_view sought,
                                     std::size_t limit, bool ignoreCase) {
  const std::size_t length = sought.size();
  if (limit < length) return kNotFound;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const CandidateFilter filter(sought, ignoreCase);
  // The run of bytes >= 0x80 found by the last look backwards starts at `runStart` (a character
  // start) and reaches up to the place looked from; places are tried in falling order, so every
  // later place at or above runStart lies within that run.
  std::size_t runStart = limit;
  const auto occursAt = [&](std::size_t at) {
    if (!MatchesAt(bytes + at, sought, ignoreCase)) return false;
    if (at < runStart) runStart = at - HighRunBefore(bytes, 0, at);
    return (at - runStart) % 2 == 0;
  };
  // Places below `top` are still to be tried.
  std::size_t top = limit - length + 1;
  for (; top >= 16; top -= 16) {
    const std::size_t base = top - 16;
    for (std::uint32_t fits = filter.Fits16(bytes + base); fits != 0;) {
      const auto bit = static_cast<std::size_t>(std::bit_width(fits)) - 1;
      if (occursAt(base + bit)) return base + bit;
      fits &= ~(std::uint32_t{1} << bit);
    }
  }
  while (top > 0) {
    --top;
    if (filter.Fits(bytes + top) && occursAt(top)) return top;
  }
  return kNotFound;
}

// Clamps a position-derived offset into [0, limit] without overflowing on extreme inputs.
std::size_t ClampOffset(std::int64_t value, std::size_t limit) {
  if (value <= 0) return 0;
  return static_cast<std::uint64_t>(value) >= limit ? limit : static_cast<std::size_t>(value);
}

}  // namespace

std::int64_t TextLength(const Text& text) {
  return text.Length();
}

std::int64_t FindText(const Text& text, const Text& sought, std::optional<std::int64_t> start,
                      bool ignoreCase) {
  const std::string_view view = text.View();
  const std::size_t skip = start && *start > 1 ? ClampOffset(*start - 1, view.size()) : 0;
  const bool regionEmpty = skip >= view.size();
  if (sought.Empty()) return regionEmpty ? -1 : 1;
  if (regionEmpty) return -1;
  const std::size_t found =
      FindAtCharacterStart(view, sought.View(), skip, view.size(), ignoreCase);
  return found == kNotFound ? -1 : static_cast<std::int64_t>(found) + 1;
}

std::int64_t FindTextFromEnd(const Text& text, const Text& sought,
                             std::optional<std::int64_t> start, bool ignoreCase) {
  const std::string_view view = text.View();
  std::size_t limit = view.size();
  if (start) limit = *start > 1 ? ClampOffset(*start - 1, view.size()) : 0;
  if (sought.Empty()) return limit > 0 ? 1 : -1;
  const std::size_t found = FindLastAtCharacterStart(view, sought.View(), limit, ignoreCase);
  return found == kNotFound ? -1 : static_cast<std::int64_t>(found) + 1;
}

Text TextHead(const Text& text, std::int64_t count) {
  if (count <= 0) return Text();
  return Text(text.View().substr(0, ClampOffset(count, text.View().size())));
}

Text TextTail(const Text& text, std::int64_t count) {
  if (count <= 0) return Text();
  const std::size_t size = text.View().size();
  return Text(text.View().substr(size - ClampOffset(count, size)));
}

Text TextSlice(const Text& text, std::int64_t start, std::int64_t count) {
  const std::int64_t length = text.Length();
  if (start < 1 || start > length || count <= 0) return Text();
  return Text(text.View().substr(static_cast<std::size_t>(start - 1),
                                 ClampOffset(count, text.View().size())));
}

Text ReplaceText(const Text& text, const Text& sought, const Text& replacement, bool ignoreCase) {
  if (text.Empty() || sought.Empty()) return text;
  const std::string_view view = text.View();
  std::string result;
  std::size_t copied = 0;
  while (true) {
    const std::size_t found =
        FindAtCharacterStart(view, sought.View(), copied, view.size(), ignoreCase);
    if (found == kNotFound) break;
    if (result.empty()) result.reserve(view.size());
    result.append(view, copied, found - copied);
    result.append(replacement.View());
    copied = found + sought.View().size();
  }
  if (copied == 0) return text;
  result.append(view.substr(copied));
  return Text::FromString(std::move(result));
}

TextArray SplitText(const Text& text, const Text& separator) {
  TextArray pieces;
  if (text.Empty()) return pieces;
  if (separator.Empty()) {
    pieces.push_back(text);
    return pieces;
  }
  const std::string_view view = text.View();
  std::size_t cut = 0;
  while (true) {
    const std::size_t found =
        FindAtCharacterStart(view, separator.View(), cut, view.size(), /*ignoreCase=*/false);
    if (found == kNotFound) break;
    pieces.emplace_back(view.substr(cut, found - cut));
    cut = found + separator.View().size();
  }
  if (cut < view.size()) pieces.emplace_back(view.substr(cut));
  return pieces;
}

Text TrimText(const Text& text) {
  const std::string_view view = text.View();
  const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(view[i]); };
  const auto isBlankAt = [&](std::size_t i) {
    return byteAt(i) == 0x20 || (byteAt(i) == 0xA1 && i + 1 < view.size() && byteAt(i + 1) == 0xA1);
  };
  // Leading blanks: the text's first byte is a character start, and so is each one after a blank.
  std::size_t begin = 0;
  while (begin < view.size() && isBlankAt(begin)) begin += byteAt(begin) == 0x20 ? 1 : 2;
  // Trailing blanks: walk the characters once, remembering where the last non-blank one ends.
  // A lead byte with no second byte is left out like a blank.
  std::size_t end = begin;
  for (std::size_t at = begin; at < view.size();) {
    const std::size_t next = NextCharacterStart(view, at);
    if (next > view.size()) break;
    if (!isBlankAt(at)) end = next;
    at = next;
  }
  return Text(view.substr(begin, end - begin));
}

Bytes TextToBytes(const Text& text) {
  return Bytes::FromView(text.View());
}

Text BytesToText(const Bytes& bytes) {
  return Text(bytes.View());
}

Bytes ReplaceBytes(const Bytes& bytes, const Bytes& sought, const Bytes& replacement,
                   std::optional<std::int64_t> maximum) {
  std::int64_t remaining =
      maximum && *maximum >= 0 ? *maximum : std::numeric_limits<std::int64_t>::max();
  if (bytes.Empty() || sought.Empty() || remaining == 0) return bytes;
  const std::string_view view = bytes.View();
  const std::string_view needle = sought.View();
  std::string_view::size_type copied = 0;
  Bytes result;
  while (remaining > 0 && view.size() - copied >= needle.size()) {
    const char* hit = platform::FindBytes(view.data() + copied, view.size() - copied, needle.data(),
                                          needle.size());
    if (hit == nullptr) break;
    const auto found = static_cast<std::size_t>(hit - view.data());
    if (result.Empty()) result.Reserve(static_cast<std::int64_t>(view.size()));
    result.Append(view.substr(copied, found - copied));
    result.Append(replacement.View());
    copied = found + needle.size();
    --remaining;
  }
  if (copied == 0) return bytes;
  result.Append(view.substr(copied));
  return result;
}

}  // namespace vantorel
