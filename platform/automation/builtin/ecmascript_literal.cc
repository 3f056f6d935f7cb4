#include "platform/automation/builtin/ecmascript_literal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include "platform/codepage/ascii.h"
#include "platform/codepage/unit_scan.h"

namespace vantorel::platform {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// The value of a hexadecimal digit of either case, -1 for any other unit; a table, as the
// escapes of a reply come by the million.
constexpr std::array<std::int8_t, 128> kHexDigitValues = [] {
  std::array<std::int8_t, 128> values{};
  for (std::size_t unit = 0; unit < values.size(); ++unit) {
    values[unit] = static_cast<std::int8_t>(HexDigitValue(static_cast<char>(unit)));
  }
  return values;
}();

int HexDigitAt(char16_t unit) {
  const int value = kHexDigitValues[unit & 0x7F];
  return unit < kHexDigitValues.size() ? value : -1;
}

// The value of `count` hexadecimal digits at `at`, or -1 when they are not all there.
std::int32_t HexDigitsAt(std::u16string_view text, std::size_t at, std::size_t count) {
  if (at > text.size() || text.size() - at < count) return -1;
  std::int32_t value = 0;
  int missing = 0;  // negative once any unit is no digit
  for (std::size_t i = 0; i < count; ++i) {
    const int digit = HexDigitAt(text[at + i]);
    missing |= digit;
    value = value * 16 + digit;
  }
  return missing < 0 ? -1 : value;
}

// Reads what follows "\u" at `at`: four digits, or braces around any number of digits whose value
// is at most 10FFFF; writes the unit or the surrogate pair at `out`. Moves `at` past it; false for
// a malformed escape.
bool ReadUnicodeEscape(std::u16string_view source, std::size_t& at, char16_t*& out) {
  if (at < source.size() && source[at] == u'{') {
    std::size_t i = at + 1;
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (; i < source.size() && HexDigitValue(source[i]) >= 0; ++i, ++digits) {
      value = value * 16 + static_cast<std::uint32_t>(HexDigitValue(source[i]));
      if (value > 0x10FFFF) return false;  // checked per digit, so no run of digits can overflow
    }
    if (digits == 0 || i >= source.size() || source[i] != u'}') return false;
    if (value < 0x10000) {
      *out++ = static_cast<char16_t>(value);
    } else {
      value -= 0x10000;
      *out++ = static_cast<char16_t>(0xD800 + (value >> 10));
      *out++ = static_cast<char16_t>(0xDC00 + (value & 0x3FF));
    }
    at = i + 1;
    return true;
  }
  const std::int32_t value = HexDigitsAt(source, at, 4);
  if (value < 0) return false;
  *out++ = static_cast<char16_t>(value);
  at += 4;
  return true;
}

// The unit of a single-character escape: "\b", "\t", "\n", "\v", "\f" or "\r"; nothing for any
// other escaped character.
std::optional<char16_t> SingleCharacterEscape(char16_t escaped) {
  switch (escaped) {
    case u'b':
      return u'\b';
    case u't':
      return u'\t';
    case u'n':
      return u'\n';
    case u'v':
      return u'\v';
    case u'f':
      return u'\f';
    case u'r':
      return u'\r';
    default:
      return std::nullopt;
  }
}

// Whether the escaped character is a line terminator, which continues the literal on the next line
// and leaves nothing. Moves `at` past the LF of a CR LF, which continues the line as one
// terminator.
bool SkipLineContinuation(std::u16string_view source, std::size_t& at, char16_t escaped) {
  switch (escaped) {
    case u'\r':
      if (at < source.size() && source[at] == u'\n') ++at;
      return true;
    case u'\n':
    case 0x2028:
    case 0x2029:
      return true;
    default:
      return false;
  }
}

// Reads the two digits that follow "\x" at `at` and writes their unit at `out`. Moves `at` past
// them; false when they are not both there.
bool ReadHexEscape(std::u16string_view source, std::size_t& at, char16_t*& out) {
  const std::int32_t byte = HexDigitsAt(source, at, 2);
  if (byte < 0) return false;
  *out++ = static_cast<char16_t>(byte);
  at += 2;
  return true;
}

// The unit of a legacy octal escape whose first digit is `first`, taking the octal digits that
// follow at `at`: up to three digits from 0-3, up to two from 4-7; so \0 before anything but an
// octal digit is NUL, and \08 is NUL followed by an 8. Moves `at` past the digits it takes.
char16_t ReadLegacyOctalEscape(std::u16string_view source, std::size_t& at, char16_t first) {
  int code = first - u'0';
  const int maxDigits = first <= u'3' ? 3 : 2;
  for (int digits = 1; digits < maxDigits && at < source.size() && IsOctalDigit(source[at]);
       ++digits) {
    code = code * 8 + (source[at++] - u'0');
  }
  return static_cast<char16_t>(code);
}

// Reads the escape whose backslash stands just before `at` (which is inside `source`) and writes
// what it stands for at `out`. Moves `at` past it; false for a malformed escape.
bool ReadEscape(std::u16string_view source, std::size_t& at, char16_t*& out) {
  const char16_t escaped = source[at++];
  if (const std::optional<char16_t> unit = SingleCharacterEscape(escaped)) {
    *out++ = *unit;
    return true;
  }
  if (SkipLineContinuation(source, at, escaped)) return true;
  if (escaped == u'x') return ReadHexEscape(source, at, out);
  if (escaped == u'u') return ReadUnicodeEscape(source, at, out);
  // \' \" \\ \8 \9 and every character without an escape meaning stand for themselves.
  *out++ = IsOctalDigit(escaped) ? ReadLegacyOctalEscape(source, at, escaped) : escaped;
  return true;
}

// How many units the unescape form at text[at] (a "%") takes: 6 for "%uHHHH", 3 for "%HH", 0 for
// a "%" that starts neither; writes the unit it stands for at `unit`.
[[gnu::always_inline]] inline std::size_t UnescapeFormAt(std::u16string_view text, std::size_t at,
                                                         char16_t& unit) {
  const char16_t* form = text.data() + at;
  const std::size_t left = text.size() - at;
  // Only a small "u" introduces the four-digit form.
  if (left >= 6 && form[1] == u'u') {
    const int a = HexDigitAt(form[2]);
    const int b = HexDigitAt(form[3]);
    const int c = HexDigitAt(form[4]);
    const int d = HexDigitAt(form[5]);
    if ((a | b | c | d) >= 0) {
      unit = static_cast<char16_t>(a << 12 | b << 8 | c << 4 | d);
      return 6;
    }
  }
  if (left >= 3) {
    const int a = HexDigitAt(form[1]);
    const int b = HexDigitAt(form[2]);
    if ((a | b) >= 0) {
      unit = static_cast<char16_t>(a << 4 | b);
      return 3;
    }
  }
  return 0;
}

// Writes unescape of the units of `text` onto `out`, for the forms that start before `limit`;
// they may look at the units after it. Returns where the next form would start (at least
// `limit`).
template <typename Out>
std::size_t UnescapeOnto(std::u16string_view text, std::size_t limit, Out& out) {
  std::size_t i = 0;
  while (i < limit) {
    char16_t* const room = out.Room(1);
    const std::size_t length = std::min(limit - i, out.Free());
    const std::size_t run = CopyPlainRun<char16_t, false, u'%'>(text.data() + i, length, room);
    out.Wrote(run);
    i += run;
    if (run == length) continue;  // the writer is full, or the limit is reached
    char16_t unit = u'%';
    const std::size_t form = UnescapeFormAt(text, i, unit);
    out.Put(unit);
    i += form == 0 ? 1 : form;
  }
  return i;
}

// Writes units at a place that already holds text, for a result made over the source it comes
// from: the caller sees to it that what is written never reaches what is still to be read.
class PlaceWriter {
 public:
  PlaceWriter(char16_t* place, std::size_t room) : place_(place), room_(room) {}

  char16_t* Room(std::size_t /*count*/) { return place_ + used_; }
  std::size_t Free() const { return room_ - used_; }
  std::size_t Size() const { return used_; }
  void Wrote(std::size_t count) { used_ += count; }
  void Put(char16_t unit) { place_[used_++] = unit; }
  void Flush() {}

 private:
  char16_t* place_;
  std::size_t room_;
  std::size_t used_ = 0;
};

// Takes a literal's units as the reader makes them and writes unescape of them onto `Out`, a
// buffer at a time, so the literal's own value is never kept. A form that starts in the last
// five units of a full buffer waits for the units after it.
template <typename Out>
class UnescapingWriter {
 public:
  template <typename... Target>
  explicit UnescapingWriter(Target&&... target) : out_(std::forward<Target>(target)...) {}
  UnescapingWriter(const UnescapingWriter&) = delete;
  UnescapingWriter& operator=(const UnescapingWriter&) = delete;

  char16_t* Room(std::size_t count) {
    if (kRoom - used_ < count) Drain(/*all=*/false);
    return buffer_ + used_;
  }
  std::size_t Free() const { return kRoom - used_; }
  void Wrote(std::size_t count) { used_ += count; }
  void Flush() {
    Drain(/*all=*/true);
    out_.Flush();
  }
  // The units written, once flushed.
  std::size_t Size() const { return out_.Size(); }

 private:
  static constexpr std::size_t kRoom = 8192;
  static constexpr std::size_t kLongestForm = 6;

  void Drain(bool all) {
    std::size_t limit = used_;
    if (!all) limit = used_ < kLongestForm ? 0 : used_ - (kLongestForm - 1);
    const std::size_t done = UnescapeOnto(std::u16string_view(buffer_, used_), limit, out_);
    std::memmove(buffer_, buffer_ + done, (used_ - done) * sizeof(char16_t));
    used_ -= done;
  }

  Out out_;
  std::size_t used_ = 0;
  char16_t buffer_[kRoom];
};

// Reads the literal body that starts at `i` and ends at the quote kQuote (see ReadLiteral).
template <char16_t kQuote, typename Writer>
bool ReadLiteralBody(std::u16string_view source, std::size_t i, std::size_t& position,
                     Writer& value) {
  const std::size_t end = source.size();
  while (true) {
    // Plain units are copied a run at a time; only the quote, the backslash and the line breaks
    // need a look.
    char16_t* out = value.Room(1);
    const std::size_t room = std::min(end - i, value.Free());
    const std::size_t run =
        CopyPlainRun<char16_t, false, kQuote, u'\\', u'\n', u'\r'>(source.data() + i, room, out);
    value.Wrote(run);
    i += run;
    if (run == room && i < end) continue;  // the writer is full
    if (i >= end) return false;            // no closing quote
    const char16_t unit = source[i];
    if (unit == kQuote) {
      position = i + 1;
      return true;
    }
    if (unit != u'\\') return false;  // an unescaped line break ends no literal
    if (++i >= end) return false;
    // No escape stands for more than two units.
    out = value.Room(2);
    char16_t* const start = out;
    if (!ReadEscape(source, i, out)) return false;
    value.Wrote(static_cast<std::size_t>(out - start));
  }
}

// Reads the literal at `position` (see ReadStringLiteral) into `writer`. False for a literal the
// language rejects.
template <typename Writer>
bool ReadLiteral(std::u16string_view source, std::size_t& position, Writer& writer) {
  if (position >= source.size()) return false;
  bool read = false;
  switch (source[position]) {
    case u'\'':
      read = ReadLiteralBody<u'\''>(source, position + 1, position, writer);
      break;
    case u'"':
      read = ReadLiteralBody<u'"'>(source, position + 1, position, writer);
      break;
    default:
      break;
  }
  writer.Flush();
  return read;
}

// Whether the decimal `digits` (a fraction and an exponent allowed) stand for a number of at least
// 1: their first nonzero digit's place, moved by the exponent, lies left of the point.
bool AtLeastOne(std::string_view digits) {
  const std::size_t exponentAt = digits.find_first_of("eE");
  const std::string_view mantissa = digits.substr(0, exponentAt);
  std::int64_t exponent = 0;
  if (exponentAt != std::string_view::npos) {
    std::string_view text = digits.substr(exponentAt + 1);
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
    for (const char c : text) {
      exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), std::int64_t{1} << 40);
    }
    if (negative) exponent = -exponent;
  }
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t first = mantissa.find_first_of("123456789");
  if (first == std::string_view::npos) return false;
  const auto place = first < point ? static_cast<std::int64_t>(point - first) - 1
                                   : -static_cast<std::int64_t>(first - point);
  return place + exponent >= 0;
}

// Reads an optional sign and ASCII digits as the library does, correctly rounded and whatever the
// process's locale; a magnitude beyond the doubles is an infinity, one below them a zero.
double ParseAscii(std::string_view text, std::chars_format format) {
  const bool negative = !text.empty() && text.front() == '-';
  if (!text.empty() && (text.front() == '-' || text.front() == '+')) text.remove_prefix(1);
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, format);
  if (error == std::errc::result_out_of_range) {
    const bool large = format == std::chars_format::hex || AtLeastOne(text);
    value = large ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return kNaN;
  }
  return negative ? -value : value;
}

// Digits of radix 2, 8 or 16 after their prefix. The library's hexadecimal reading rounds
// correctly however many digits there are, so binary and octal digits are regrouped into
// hexadecimal ones first.
double ParseRadixInteger(std::u16string_view digits, int bitsPerDigit) {
  if (digits.empty()) return kNaN;
  std::string bits;
  if (bitsPerDigit != 4) bits.reserve(digits.size() * static_cast<std::size_t>(bitsPerDigit));
  std::string hex;
  for (const char16_t unit : digits) {
    const int value = HexDigitValue(unit);
    if (value < 0 || value >= (1 << bitsPerDigit)) return kNaN;
    if (bitsPerDigit == 4) {
      hex.push_back(static_cast<char>(unit));
    } else {
      for (int bit = bitsPerDigit - 1; bit >= 0; --bit)
        bits.push_back((value >> bit) & 1 ? '1' : '0');
    }
  }
  if (bitsPerDigit != 4) {
    // Pad on the left to whole hexadecimal digits.
    bits.insert(0, (4 - bits.size() % 4) % 4, '0');
    for (std::size_t i = 0; i < bits.size(); i += 4) {
      const int value = (bits[i] - '0') * 8 + (bits[i + 1] - '0') * 4 + (bits[i + 2] - '0') * 2 +
                        (bits[i + 3] - '0');
      hex.push_back("0123456789abcdef"[value]);
    }
  }
  return ParseAscii(hex, std::chars_format::hex);
}

// A signed decimal: digits with an optional fraction (at least one digit on either side of the
// point) and an optional exponent, or "Infinity".
double ParseDecimal(std::u16string_view text) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  const std::u16string_view body = text.substr(i);
  if (body == u"Infinity") {
    return negative ? -std::numeric_limits<double>::infinity()
                    : std::numeric_limits<double>::infinity();
  }
  const auto isDigit = [&](std::size_t at) { return at < text.size() && IsAsciiDigit(text[at]); };
  std::size_t digits = 0;
  while (isDigit(i)) ++i, ++digits;
  if (i < text.size() && text[i] == u'.') {
    ++i;
    while (isDigit(i)) ++i, ++digits;
  }
  if (digits == 0) return kNaN;
  if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
    ++i;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) ++i;
    if (!isDigit(i)) return kNaN;
    while (isDigit(i)) ++i;
  }
  if (i != text.size()) return kNaN;
  // Only ASCII digits, signs, "." and "e" remain, which the library reads correctly rounded.
  return ParseAscii(std::string(text.begin(), text.end()), std::chars_format::general);
}

}  // namespace

bool IsScriptWhiteSpace(char16_t unit) {
  switch (unit) {
    case 0x0009:
    case 0x000B:
    case 0x000C:
    case 0x0020:
    case 0x00A0:
    case 0xFEFF:
    // The space separators.
    case 0x1680:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return unit >= 0x2000 && unit <= 0x200A;
  }
}

bool IsScriptLineTerminator(char16_t unit) {
  return unit == 0x000A || unit == 0x000D || unit == 0x2028 || unit == 0x2029;
}

// Room for the longest value a literal of the rest can have: no escape makes more units than it
// takes. Only what the value fills is ever touched.
std::optional<std::u16string> ReadStringLiteral(std::u16string_view source, std::size_t& position) {
  std::u16string value;
  if (position < source.size()) value.reserve(source.size() - position);
  RunWriter<char16_t> writer(value);
  if (!ReadLiteral(source, position, writer)) return std::nullopt;
  return value;
}

std::optional<std::u16string> ReadStringLiteralUnescaped(std::u16string_view source,
                                                         std::size_t& position) {
  std::u16string value;
  if (position < source.size()) value.reserve(source.size() - position);
  UnescapingWriter<RunWriter<char16_t>> writer(value);
  if (!ReadLiteral(source, position, writer)) return std::nullopt;
  return value;
}

// Each unit of the result is made from at least one unit of the literal's body, which starts
// after the quote, and units go onto the source only once the units they come from are read:
// every unit written lies before the unit being read.
std::optional<std::size_t> ReadStringLiteralUnescapedInPlace(std::u16string& source,
                                                             std::size_t& position) {
  UnescapingWriter<PlaceWriter> writer(source.data(), source.size());
  if (!ReadLiteral(std::u16string_view(source), position, writer)) return std::nullopt;
  return writer.Size();
}

std::u16string Unescape(std::u16string_view text) {
  std::u16string result;
  result.reserve(text.size());  // every form gives one unit for several: never longer than the text
  RunWriter<char16_t> writer(result);
  UnescapeOnto(text, text.size(), writer);
  writer.Flush();
  return result;
}

double StringToNumber(std::u16string_view text) {
  const auto isBlank = [](char16_t unit) {
    return IsScriptWhiteSpace(unit) || IsScriptLineTerminator(unit);
  };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  if (text.size() >= 2 && text[0] == u'0') {
    switch (text[1]) {
      case u'x':
      case u'X':
        return ParseRadixInteger(text.substr(2), 4);
      case u'o':
      case u'O':
        return ParseRadixInteger(text.substr(2), 3);
      case u'b':
      case u'B':
        return ParseRadixInteger(text.substr(2), 1);
      default:
        break;
    }
  }
  return ParseDecimal(text);
}

double TimeClip(double time) {
  if (!std::isfinite(time) || std::fabs(time) > 8.64e15) return kNaN;
  return std::trunc(time) + 0.0;  // + 0.0 turns -0 into +0
}

}  // namespace vantorel::platform
