#include "platform/codepage/code_page.h"

#include <windows.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <bitset>
#include <cstring>
#include <limits>
#include <memory>
#include <string>

#include "platform/codepage/unit_scan.h"
#include "platform/codepage/win32/win32_code_page.h"

namespace vantorel::platform {
namespace {

// The system's calls take and return lengths as int.
constexpr std::int64_t kSystemMax = std::numeric_limits<int>::max();
// No character is longer than this in either code page (a UTF-8 sequence of four bytes), so a
// piece this long always holds one whole.
constexpr std::int64_t kShortestPiece = 4;
// A UTF-16 unit becomes at most three bytes (UTF-8), so pieces of UTF-16 are kept short enough
// for their bytes to be counted in an int.
constexpr std::int64_t kMostBytesPerUnit = 3;

std::atomic<std::int64_t> gPieceLimit{kSystemMax};

constexpr char16_t kReplacement = 0xFFFD;
constexpr char kReplacementUtf8[] = {'\xEF', '\xBF', '\xBD'};

constexpr bool IsSurrogate(char16_t unit) {
  return (unit & 0xF800) == 0xD800;
}
constexpr bool IsHighSurrogate(char16_t unit) {
  return (unit & 0xFC00) == 0xD800;
}
constexpr bool IsLowSurrogate(char16_t unit) {
  return (unit & 0xFC00) == 0xDC00;
}

// Code page 936: a lead byte starts a two-byte character when a second byte follows it. Every lead
// byte is also a valid second byte.
constexpr bool IsLeadByte(unsigned char byte) {
  return byte >= 0x81 && byte <= 0xFE;
}
constexpr bool IsSecondByte(unsigned char byte) {
  return (byte >= 0x40 && byte <= 0x7E) || (byte >= 0x80 && byte <= 0xFE);
}

// Where a conversion's output goes: the caller's buffer of `capacity` units, or nowhere when the
// call only counts.
template <typename Unit>
class Output {
 public:
  Output(Unit* buffer, std::int64_t capacity) : buffer_(buffer), capacity_(capacity) {}

  bool Counting() const { return buffer_ == nullptr; }
  std::int64_t Used() const { return used_; }
  bool Full() const { return !Counting() && used_ == capacity_; }
  // Where the system writes next, and the room it may use there: 0, which asks it to count, only
  // when counting.
  Unit* Next() const { return Counting() ? nullptr : buffer_ + used_; }
  int SystemRoom() const {
    return Counting() ? 0 : static_cast<int>(std::min(capacity_ - used_, kSystemMax));
  }
  void Advance(std::int64_t count) { used_ += count; }
  // Units the backend makes itself; false when they do not fit.
  bool Put(const Unit* units, std::int64_t count) {
    if (!Counting()) {
      if (capacity_ - used_ < count) return false;
      std::copy_n(units, count, buffer_ + used_);
    }
    used_ += count;
    return true;
  }

 private:
  Unit* buffer_;
  std::int64_t capacity_;
  std::int64_t used_ = 0;
};

// What one system call made of its source.
enum class Call {
  kDone,
  kNoRoom,   // the output was too small
  kRefused,  // the source held something the call's strict flag refuses
  kFailed,
};

Call CallFromError() {
  switch (::GetLastError()) {
    case ERROR_INSUFFICIENT_BUFFER:
      return Call::kNoRoom;
    case ERROR_NO_UNICODE_TRANSLATION:
      return Call::kRefused;
    default:
      return Call::kFailed;
  }
}

std::int64_t PieceLimit(std::int64_t unitsPerSourceUnit) {
  return std::max(kShortestPiece, std::min(gPieceLimit.load(std::memory_order_relaxed),
                                           kSystemMax / unitsPerSourceUnit));
}

// ---- Bytes to UTF-16 ----

// The system's default character for code page 936, which its call without the strict flag puts
// for bytes it has no character for ("?" on some systems, U+30FB on others).
wchar_t GbkDefaultUnit() {
  static const wchar_t unit = [] {
    CPINFOEXW info{};
    return ::GetCPInfoExW(CP_GBK, 0, &info) ? info.UnicodeDefaultChar : L'?';
  }();
  return unit;
}

Call SystemToWide(std::uint32_t codePage, DWORD flags, const char* bytes, std::int64_t length,
                  Output<char16_t>& out) {
  if (out.Full()) return Call::kNoRoom;
  const int written =
      ::MultiByteToWideChar(codePage, flags, bytes, static_cast<int>(length),
                            reinterpret_cast<wchar_t*>(out.Next()), out.SystemRoom());
  if (written <= 0) return CallFromError();
  out.Advance(written);
  return Call::kDone;
}

// The system's call with its strict flag. When the output has no room, a count tells whether the
// call would have refused the bytes anyway: then they hold bad sequences, which come out of this
// backend at another size than the system gives them.
Call StrictToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                  Output<char16_t>& out) {
  const Call call = SystemToWide(codePage, MB_ERR_INVALID_CHARS, bytes, length, out);
  if (call != Call::kNoRoom) return call;
  Output<char16_t> counter(nullptr, 0);
  const Call count = SystemToWide(codePage, MB_ERR_INVALID_CHARS, bytes, length, counter);
  return count == Call::kDone ? Call::kNoRoom : count;
}

// One character of the source, or one bad sequence.
struct Sequence {
  std::int64_t length;
  bool wellFormed;
};

// A two-byte character needs a lead byte and a second byte. A lead byte without one is a bad
// sequence on its own: the byte after it starts the next character, so a line break or digit
// after a cut character is kept. Every other byte is a character of its own.
Sequence GbkSequence(const unsigned char* bytes, std::int64_t length) {
  if (!IsLeadByte(bytes[0])) return {1, true};
  if (length >= 2 && IsSecondByte(bytes[1])) return {2, true};
  return {1, false};
}

// A well-formed UTF-8 sequence (shortest form, no surrogates, nothing past U+10FFFF), or else the
// longest start of one, at least one byte: each such bad sequence becomes one U+FFFD.
Sequence Utf8Sequence(const unsigned char* bytes, std::int64_t length) {
  const unsigned char lead = bytes[0];
  if (lead < 0x80) return {1, true};
  std::int64_t following;
  unsigned char low = 0x80;  // the second byte's range, narrowed for some leads
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    following = 1;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    following = 2;
    if (lead == 0xE0) low = 0xA0;   // shorter forms
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    following = 3;
    if (lead == 0xF0) low = 0x90;   // shorter forms
    if (lead == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return {1, false};
  }
  for (std::int64_t i = 1; i <= following; ++i) {
    if (i == length) return {i, false};
    if (bytes[i] < (i == 1 ? low : 0x80) || bytes[i] > (i == 1 ? high : 0xBF)) return {i, false};
  }
  return {following + 1, true};
}

Sequence SequenceAt(std::uint32_t codePage, const unsigned char* bytes, std::int64_t length) {
  return codePage == CP_GBK ? GbkSequence(bytes, length) : Utf8Sequence(bytes, length);
}

// The last place at or before `at` where a character (or a bad sequence) starts, in bytes where
// place 0 is such a place (0 when no later place is found).
std::int64_t BoundaryAtOrBefore(std::uint32_t codePage, const unsigned char* bytes,
                                std::int64_t at) {
  if (codePage == CP_GBK) {
    // A byte that is no lead byte ends a character, whatever came before it; the lead bytes after
    // it pair up, as each is also a valid second byte.
    std::int64_t first = at;
    while (first > 0 && IsLeadByte(bytes[first - 1])) --first;
    return (at - first) % 2 == 0 ? at : at - 1;
  }
  // A byte that is not a continuation byte starts a sequence, and so does the fourth continuation
  // byte in a row: no sequence has more than three.
  for (std::int64_t back = 0; back < kShortestPiece && back <= at; ++back) {
    if ((bytes[at - back] & 0xC0) != 0x80) return at - back;
  }
  return at;
}

bool WellFormedToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                      Output<char16_t>& out);

// A character the system refuses under its strict flag. Some it still maps without the flag (code
// page 936's byte FF is U+F8F5), and that mapping is kept; where it has only its default character
// or nothing, the character is a bad sequence.
bool RefusedToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                   Output<char16_t>& out) {
  wchar_t units[4];
  const int count = ::MultiByteToWideChar(codePage, 0, bytes, static_cast<int>(length), units, 4);
  char16_t unit = kReplacement;
  if (codePage == CP_GBK && count == 1 && units[0] != GbkDefaultUnit()) {
    unit = static_cast<char16_t>(units[0]);
  }
  return out.Put(&unit, 1);
}

// Well-formed characters the system refused somewhere: halved at a character boundary until the
// refused characters stand alone, so the rest still goes through the system in runs.
bool SplitToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                 Output<char16_t>& out) {
  const auto* units = reinterpret_cast<const unsigned char*>(bytes);
  std::int64_t middle = BoundaryAtOrBefore(codePage, units, length / 2);
  if (middle == 0) middle = SequenceAt(codePage, units, length).length;
  if (middle >= length) return RefusedToWide(codePage, bytes, length, out);
  return WellFormedToWide(codePage, bytes, middle, out) &&
         WellFormedToWide(codePage, bytes + middle, length - middle, out);
}

bool WellFormedToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                      Output<char16_t>& out) {
  switch (StrictToWide(codePage, bytes, length, out)) {
    case Call::kDone:
      return true;
    case Call::kRefused:
      return SplitToWide(codePage, bytes, length, out);
    default:
      return false;
  }
}

// Bytes the system refused: the well-formed runs between bad sequences go through the system, and
// each bad sequence becomes one U+FFFD, whatever the system would make of it.
bool MalformedToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                     Output<char16_t>& out) {
  const auto* units = reinterpret_cast<const unsigned char*>(bytes);
  std::int64_t at = 0;
  while (at < length) {
    std::int64_t end = at;
    Sequence sequence{0, true};
    while (end < length) {
      end += static_cast<std::int64_t>(
          PlainRunLength<char, true>(bytes + end, static_cast<std::size_t>(length - end)));
      if (end == length) break;
      sequence = SequenceAt(codePage, units + end, length - end);
      if (!sequence.wellFormed) break;
      end += sequence.length;
    }
    if (end > at && !WellFormedToWide(codePage, bytes + at, end - at, out)) return false;
    if (end == length) break;
    if (!out.Put(&kReplacement, 1)) return false;
    at = end + sequence.length;
  }
  return true;
}

bool PieceToWide(std::uint32_t codePage, const char* bytes, std::int64_t length,
                 Output<char16_t>& out) {
  switch (StrictToWide(codePage, bytes, length, out)) {
    case Call::kDone:
      return true;
    case Call::kRefused:
      return MalformedToWide(codePage, bytes, length, out);
    default:
      return false;
  }
}

// ---- UTF-16 to bytes ----

// The default character the call is handed for code page 936: none when the system's own is
// already "?", as naming one makes the call take a slower way.
const char* GbkDefaultChar() {
  static const bool systemHasQuestionMark = [] {
    CPINFO info{};
    return ::GetCPInfo(CP_GBK, &info) && info.DefaultChar[0] == '?' && info.DefaultChar[1] == 0;
  }();
  return systemHasQuestionMark ? nullptr : "?";
}

Call SystemToMultiByte(std::uint32_t codePage, DWORD flags, const char16_t* wide,
                       std::int64_t length, Output<char>& out) {
  if (out.Full()) return Call::kNoRoom;
  const int written = ::WideCharToMultiByte(
      codePage, flags, reinterpret_cast<const wchar_t*>(wide), static_cast<int>(length), out.Next(),
      out.SystemRoom(), codePage == CP_GBK ? GbkDefaultChar() : nullptr, nullptr);
  if (written <= 0) return CallFromError();
  out.Advance(written);
  return Call::kDone;
}

bool HasSurrogate(const char16_t* wide, std::int64_t length) {
  std::int64_t i = 0;
#if defined(__SSE2__)
  // Eight units at a time: a surrogate is a unit whose top five bits are 11011.
  const __m128i top = _mm_set1_epi16(static_cast<short>(0xF800));
  const __m128i surrogate = _mm_set1_epi16(static_cast<short>(0xD800));
  for (; length - i >= 32; i += 32) {
    __m128i found = _mm_setzero_si128();
    for (int k = 0; k < 32; k += 8) {
      const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(wide + i + k));
      found = _mm_or_si128(found, _mm_cmpeq_epi16(_mm_and_si128(block, top), surrogate));
    }
    if (_mm_movemask_epi8(found) != 0) return true;
  }
#endif
  return std::any_of(wide + i, wide + length, IsSurrogate);
}

// The system gives each half of a surrogate pair its own "?", where a pair is one character; so
// surrogates, which code page 936 cannot hold, become "?" here, one per pair or lone surrogate,
// and the runs between them go through the system.
bool GbkAroundSurrogates(const char16_t* wide, std::int64_t length, Output<char>& out) {
  std::int64_t at = 0;
  while (at < length) {
    const std::int64_t end = std::find_if(wide + at, wide + length, IsSurrogate) - wide;
    if (end > at && SystemToMultiByte(CP_GBK, 0, wide + at, end - at, out) != Call::kDone)
      return false;
    if (end == length) break;
    if (!out.Put("?", 1)) return false;
    const bool pair =
        IsHighSurrogate(wide[end]) && end + 1 < length && IsLowSurrogate(wide[end + 1]);
    at = end + (pair ? 2 : 1);
  }
  return true;
}

bool GbkPiece(const char16_t* wide, std::int64_t length, Output<char>& out) {
  if (HasSurrogate(wide, length)) return GbkAroundSurrogates(wide, length, out);
  return SystemToMultiByte(CP_GBK, 0, wide, length, out) == Call::kDone;
}

// A UTF-16 text with lone surrogates: each becomes U+FFFD, whatever the system would make of it,
// and the runs between them go through the system.
bool Utf8AroundLoneSurrogates(const char16_t* wide, std::int64_t length, Output<char>& out) {
  std::int64_t at = 0;
  while (at < length) {
    std::int64_t end = at;
    while (end < length) {
      if (IsHighSurrogate(wide[end]) && end + 1 < length && IsLowSurrogate(wide[end + 1])) {
        end += 2;
      } else if (IsSurrogate(wide[end])) {
        break;
      } else {
        ++end;
      }
    }
    if (end > at &&
        SystemToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide + at, end - at, out) != Call::kDone)
      return false;
    if (end == length) break;
    if (!out.Put(kReplacementUtf8, sizeof kReplacementUtf8)) return false;
    at = end + 1;
  }
  return true;
}

bool Utf8Piece(const char16_t* wide, std::int64_t length, Output<char>& out) {
  Call call = SystemToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, out);
  if (call == Call::kNoRoom) {
    // Too small, unless lone surrogates make the system refuse the units anyway.
    Output<char> counter(nullptr, 0);
    const Call count = SystemToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, length, counter);
    call = count == Call::kDone ? Call::kNoRoom : count;
  }
  if (call == Call::kRefused) return Utf8AroundLoneSurrogates(wide, length, out);
  return call == Call::kDone;
}

// The units the system counts as non-spacing marks, asked once for every unit.
class NonSpacingMarks {
 public:
  static const NonSpacingMarks& Instance() {
    static const NonSpacingMarks marks;
    return marks;
  }
  bool Contains(char16_t unit) const { return marks_[unit]; }

  // Whether any of the units is a mark. Most blocks of 256 units hold none (the ideographs, the
  // syllables): a unit is looked up whole only when its block holds one, and a run of units only
  // when one of them does, so that ideographic text is passed over without a branch for each unit.
  bool AnyIn(const char16_t* wide, std::int64_t length) const {
    constexpr std::int64_t kRun = 16;
    std::int64_t i = 0;
    for (; length - i >= kRun; i += kRun) {
      bool inMarkBlock = false;
      for (std::int64_t k = 0; k < kRun; ++k) inMarkBlock |= blocks_[wide[i + k] >> 8];
      if (inMarkBlock &&
          std::any_of(wide + i, wide + i + kRun, [this](char16_t unit) { return Contains(unit); }))
        return true;
    }
    return std::any_of(wide + i, wide + length, [this](char16_t unit) { return Contains(unit); });
  }

 private:
  NonSpacingMarks() : blocks_() {
    constexpr int kUnits = 0x10000;
    const auto units = std::make_unique<wchar_t[]>(kUnits);
    const auto types = std::make_unique<WORD[]>(kUnits);
    for (int unit = 0; unit < kUnits; ++unit) units[unit] = static_cast<wchar_t>(unit);
    if (!::GetStringTypeW(CT_CTYPE3, units.get(), kUnits, types.get())) return;
    for (int unit = 0; unit < kUnits; ++unit) {
      // Surrogates are halves of characters, never marks. A unit with a decomposition of its own
      // never composes as a mark (some systems count letters with accents as non-spacing too), so
      // it is left out, and text with such letters is not looked at for composing.
      if ((types[unit] & C3_NONSPACING) == 0 || IsSurrogate(static_cast<char16_t>(unit)) ||
          !::IsNormalizedString(NormalizationD, &units[unit], 1))
        continue;
      marks_[unit] = true;
      blocks_[unit >> 8] = true;
    }
  }

  std::bitset<0x10000> marks_;
  std::array<bool, 0x100> blocks_;
};

// The system's canonical decomposition (`form` NormalizationD) or composition (NormalizationC) of
// a few units; empty when it fails.
std::wstring Normalized(NORM_FORM form, const wchar_t* units, int length) {
  wchar_t out[16];
  const int written = ::NormalizeString(form, units, length, out, 16);
  return written > 0 ? std::wstring(out, static_cast<std::size_t>(written)) : std::wstring();
}

// The precomposed character for `base` followed by `mark`, where Unicode defines one as exactly
// that pair; 0 where it does not. Composing the pair as a whole text reaches further (it would
// reorder marks, and map a base that is itself not composed), so the result must decompose to
// the base's own decomposition followed by the mark, and the base must be composed already.
char16_t ComposePair(char16_t base, char16_t mark) {
  const wchar_t pair[2] = {static_cast<wchar_t>(base), static_cast<wchar_t>(mark)};
  const std::wstring composed = Normalized(NormalizationC, pair, 2);
  if (composed.size() != 1 || IsSurrogate(static_cast<char16_t>(composed[0]))) return 0;
  if (Normalized(NormalizationC, pair, 1) != std::wstring(1, pair[0])) return 0;
  std::wstring expected = Normalized(NormalizationD, pair, 1);
  if (expected.empty()) return 0;
  expected.push_back(pair[1]);
  if (Normalized(NormalizationD, composed.data(), 1) != expected) return 0;
  return static_cast<char16_t>(composed[0]);
}

// Replaces each base character followed by non-spacing marks with the precomposed character where
// Unicode has one, as many marks as compose in turn; a mark that does not compose stays, and may
// itself take the marks after it. The system's own composite check composes one mark at most, so
// it is not asked.
std::u16string ComposeMarks(const char16_t* wide, std::int64_t length) {
  const NonSpacingMarks& marks = NonSpacingMarks::Instance();
  std::u16string composed;
  composed.reserve(static_cast<std::size_t>(length));
  std::int64_t i = 0;
  while (i < length) {
    char16_t base = wide[i++];
    if (IsSurrogate(base)) {
      composed.push_back(base);
      continue;
    }
    while (i < length && marks.Contains(wide[i])) {
      const char16_t precomposed = ComposePair(base, wide[i]);
      if (precomposed == 0) break;
      base = precomposed;
      ++i;
    }
    composed.push_back(base);
  }
  return composed;
}

std::int64_t StringLength(const char* text) {
  return static_cast<std::int64_t>(std::strlen(text));
}
std::int64_t StringLength(const char16_t* text) {
  return static_cast<std::int64_t>(std::char_traits<char16_t>::length(text));
}

}  // namespace

std::int64_t ExchangeSystemPieceLimit(std::int64_t limit) {
  return gPieceLimit.exchange(std::clamp(limit, kShortestPiece, kSystemMax));
}

std::int64_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* multiByte,
                                 std::int64_t multiByteLength, char16_t* wide,
                                 std::int64_t wideCapacity) {
  if ((codePage != CP_GBK && codePage != CP_UTF8) || flags != 0 || multiByte == nullptr ||
      wideCapacity < 0)
    return 0;
  if (wideCapacity > 0 && wide == nullptr) return 0;
  if (multiByteLength == -1) multiByteLength = StringLength(multiByte) + 1;
  if (multiByteLength <= 0) return 0;
  Output<char16_t> out(wideCapacity > 0 ? wide : nullptr, wideCapacity);
  // Both code pages map 00 to 7F to the same units, and no character starts inside a run of them:
  // the leading run (headers, addresses, markup) is copied without asking the system.
  const std::int64_t ascii = static_cast<std::int64_t>(
      out.Counting()
          ? PlainRunLength<char, true>(multiByte, static_cast<std::size_t>(multiByteLength))
          : WidenAsciiRun(multiByte,
                          static_cast<std::size_t>(std::min(multiByteLength, wideCapacity)), wide));
  out.Advance(ascii);
  const auto* bytes = reinterpret_cast<const unsigned char*>(multiByte);
  const std::int64_t limit = PieceLimit(1);
  for (std::int64_t at = ascii; at < multiByteLength;) {
    const std::int64_t end = multiByteLength - at <= limit
                                 ? multiByteLength
                                 : at + BoundaryAtOrBefore(codePage, bytes + at, limit);
    if (!PieceToWide(codePage, multiByte + at, end - at, out)) return 0;
    at = end;
  }
  return out.Used();
}

std::int64_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* wide,
                                 std::int64_t wideLength, char* multiByte,
                                 std::int64_t multiByteCapacity) {
  if ((codePage != CP_GBK && codePage != CP_UTF8) || wide == nullptr || multiByteCapacity < 0)
    return 0;
  if ((flags & ~WC_COMPOSITECHECK) != 0) return 0;
  // Composition is a property of the code pages that have precomposed characters; UTF-8 refuses
  // the flag.
  if (codePage == CP_UTF8 && flags != 0) return 0;
  if (multiByteCapacity > 0 && multiByte == nullptr) return 0;
  if (wideLength == -1) wideLength = StringLength(wide) + 1;
  if (wideLength <= 0) return 0;
  const bool composing = (flags & WC_COMPOSITECHECK) != 0;
  Output<char> out(multiByteCapacity > 0 ? multiByte : nullptr, multiByteCapacity);
  // The leading ASCII run is copied directly, but for its last unit when composing: a mark after
  // it may compose with it.
  std::int64_t ascii = static_cast<std::int64_t>(
      PlainRunLength<char16_t, true>(wide, static_cast<std::size_t>(wideLength)));
  if (composing && ascii < wideLength && ascii > 0) --ascii;
  if (!out.Counting()) {
    if (ascii > multiByteCapacity) return 0;
    NarrowAscii(wide, static_cast<std::size_t>(ascii), multiByte);
  }
  out.Advance(ascii);
  const char16_t* rest = wide + ascii;
  std::int64_t restLength = wideLength - ascii;
  std::u16string composed;
  if (composing && NonSpacingMarks::Instance().AnyIn(rest, restLength)) {
    composed = ComposeMarks(rest, restLength);
    rest = composed.data();
    restLength = static_cast<std::int64_t>(composed.size());
  }
  const std::int64_t limit = PieceLimit(kMostBytesPerUnit);
  for (std::int64_t at = 0; at < restLength;) {
    std::int64_t end = restLength - at <= limit ? restLength : at + limit;
    // A surrogate pair is one character: a piece never ends between its halves.
    if (end < restLength && IsHighSurrogate(rest[end - 1]) && IsLowSurrogate(rest[end])) --end;
    const bool converted = codePage == CP_GBK ? GbkPiece(rest + at, end - at, out)
                                              : Utf8Piece(rest + at, end - at, out);
    if (!converted) return 0;
    at = end;
  }
  return out.Used();
}

}  // namespace vantorel::platform
