#include "text/text_primitives.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "platform/codepage/ascii.h"

namespace vantorel {
namespace {

constexpr std::size_t kNotFound = std::string_view::npos;

bool IsLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

using platform::EqualsIgnoringAsciiCase;
using platform::FoldAscii;

// Moves a character-start offset forward to the first character start at or after `target`.
// Eight single-byte characters are skipped at a time where they can be, which keeps the walk
// cheap over ASCII text.
std::size_t WalkTo(std::string_view text, std::size_t cursor, std::size_t target) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  while (cursor + 8 <= target) {
    std::uint64_t word;
    std::memcpy(&word, bytes + cursor, sizeof word);
    if ((word & 0x8080808080808080ULL) != 0) break;
    cursor += 8;
  }
  while (cursor < target) cursor += IsLeadByte(bytes[cursor]) ? 2 : 1;
  return cursor;
}

std::size_t NextCharacterStart(std::string_view text, std::size_t at) {
  return at + (IsLeadByte(static_cast<unsigned char>(text[at])) ? 2 : 1);
}

// The offset of the first occurrence of a non-empty `sought` that starts at a character start at
// or after `from` (which itself counts as one) and ends at or before `end`; kNotFound if none.
std::size_t FindAtCharacterStart(std::string_view text, std::string_view sought, std::size_t from,
                                 std::size_t end, bool ignoreCase) {
  const std::size_t length = sought.size();
  std::size_t cursor = from;
  if (ignoreCase) {
    // Candidates are the places of the first byte in either case, found with memchr; the walk
    // then keeps only those at a character start, as for an exact search.
    const unsigned char lower = FoldAscii(static_cast<unsigned char>(sought[0]));
    const unsigned char upper =
        (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - ('a' - 'A')) : lower;
    const auto nextOf = [&](unsigned char byte, std::size_t at) {
      const void* hit = std::memchr(text.data() + at, byte, end - length + 1 - at);
      return hit == nullptr ? kNotFound
                            : static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    };
    // The next place of each case at or after the cursor; kNotFound once there is none left.
    std::size_t nextLower = 0;
    std::size_t nextUpper = lower == upper ? kNotFound : 0;
    bool first = true;
    while (cursor < end && end - cursor >= length) {
      if (first || (nextLower != kNotFound && nextLower < cursor))
        nextLower = nextOf(lower, cursor);
      if (nextUpper != kNotFound && (first || nextUpper < cursor))
        nextUpper = nextOf(upper, cursor);
      first = false;
      const std::size_t candidate = std::min(nextLower, nextUpper);
      if (candidate == kNotFound) return kNotFound;
      cursor = WalkTo(text, cursor, candidate);
      if (cursor == candidate) {
        if (EqualsIgnoringAsciiCase(text.substr(cursor, length), sought)) return cursor;
        cursor = NextCharacterStart(text, cursor);
      }
    }
    return kNotFound;
  }
  // Exact: let memmem find candidates and keep only those at a character start. A candidate
  // on a second byte sends the search on from the character start just past it.
  while (cursor < end && end - cursor >= length) {
    const void* hit = memmem(text.data() + cursor, end - cursor, sought.data(), length);
    if (hit == nullptr) return kNotFound;
    const auto candidate = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    cursor = WalkTo(text, cursor, candidate);
    if (cursor == candidate) return candidate;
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
  std::size_t last = kNotFound;
  std::size_t from = 0;
  while (true) {
    const std::size_t found = FindAtCharacterStart(view, sought.View(), from, limit, ignoreCase);
    if (found == kNotFound) break;
    last = found;
    from = NextCharacterStart(view, found);
  }
  return last == kNotFound ? -1 : static_cast<std::int64_t>(last) + 1;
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
    const void* hit =
        memmem(view.data() + copied, view.size() - copied, needle.data(), needle.size());
    if (hit == nullptr) break;
    const auto found = static_cast<std::size_t>(static_cast<const char*>(hit) - view.data());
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
