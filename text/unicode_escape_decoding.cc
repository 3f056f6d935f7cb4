#include "text/unicode_escape_decoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"
#include "platform/codepage/code_page.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using platform::AutomationObject;
using platform::AutomationValue;

// The right single quotation mark in code page 936, which stands in for the apostrophe while
// the text sits inside the literal.
constexpr const char* kRightQuote = "\xA1\xAF";

constexpr std::u16string_view kStatementHead = u"function xx(){var x='";
constexpr std::u16string_view kStatementTail = u"';return unescape(x);}";

bool IsLeadByte(unsigned char byte) {
  return byte >= 0x80;
}

// The preparing replacements in one walk over the characters, each match found where the text
// primitives would find it (at a character start, left to right, never inside a replacement):
// CR LF becomes "{$}"; a CR at the very start that no LF follows goes; "\u" becomes "%u"; the
// apostrophe becomes the right single quotation mark. No match of one replacement can make or
// break a match of another, so one walk gives what the four replacements give one after another.
Text PrepareForLiteral(std::string_view text) {
  // Written byte by byte into room that grows when a longer replacement needs it.
  std::string prepared(text.size() + text.size() / 8 + 8, '\0');
  std::size_t written = 0;
  const auto put = [&](std::string_view bytes) {
    if (prepared.size() - written < bytes.size()) prepared.resize(prepared.size() * 2);
    for (const char byte : bytes) prepared[written++] = byte;
  };
  const std::size_t end = text.size();
  std::size_t i = 0;
  if (end > 0 && text[0] == '\r' && !(end > 1 && text[1] == '\n')) i = 1;
  while (i < end) {
    const char byte = text[i];
    const char next = i + 1 < end ? text[i + 1] : '\0';
    if (IsLeadByte(static_cast<unsigned char>(byte))) {
      put(text.substr(i, 2));  // a two-byte character: its second byte matches nothing
      i += 2;
    } else if (byte == '\r' && next == '\n') {
      put("{$}");
      i += 2;
    } else if (byte == '\\' && next == 'u') {
      put("%u");
      i += 2;
    } else if (byte == '\'') {
      put(kRightQuote);
      ++i;
    } else {
      if (written == prepared.size()) prepared.resize(prepared.size() * 2);
      prepared[written++] = byte;
      ++i;
    }
  }
  prepared.resize(written);
  return Text::FromString(std::move(prepared));
}

// Whether the piece ends in a backslash that no backslash before it pairs with. Characters are
// walked from the start as the text primitives walk them, so a 5C byte that is the second byte
// of a two-byte character is no backslash.
bool EndsInUnpairedBackslash(std::string_view piece) {
  if (piece.empty() || piece.back() != '\\') return false;
  std::size_t backslashes = 0;
  for (std::size_t i = 0; i < piece.size();) {
    const auto byte = static_cast<unsigned char>(piece[i]);
    if (byte == '\\') {
      ++backslashes;
      ++i;
    } else {
      backslashes = 0;
      i += IsLeadByte(byte) ? 2 : 1;
    }
  }
  return backslashes % 2 == 1;
}

// ASCII runs at least this long skip the code-page converter; the rest goes through it.
constexpr std::size_t kLongAsciiRun = 32;

// Code-page-936 bytes as UTF-16 units at `out`, which has room for one unit per byte (no byte
// makes more); returns the number of units. Long ASCII runs are copied as they are and everything
// else goes to the converter in stretches. A stretch also takes the first byte of the run after
// it: that byte ends a character whatever the converter made of the bytes before it (no ASCII
// byte starts a two-byte character), so the converter's characters never straddle the cut and
// the result is that of one conversion of all the bytes.
std::size_t GbkToUnits(std::string_view bytes, char16_t* out) {
  const auto byteAt = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  std::size_t written = 0;
  std::size_t stretch = 0;  // start of the bytes not yet converted
  const auto convert = [&](std::size_t end) {
    if (end == stretch) return;
    written += static_cast<std::size_t>(platform::MultiByteToWideChar(
        platform::CP_GBK, 0, bytes.data() + stretch, static_cast<std::int64_t>(end - stretch),
        out + written, static_cast<std::int64_t>(end - stretch)));
    stretch = end;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (IsLeadByte(byteAt(i))) {
      i += 2;
      continue;
    }
    const std::size_t run = i;
    // Eight bytes at a time while none of them has its high bit set.
    for (std::uint64_t word; i + 8 <= bytes.size(); i += 8) {
      std::memcpy(&word, bytes.data() + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
    }
    while (i < bytes.size() && !IsLeadByte(byteAt(i))) ++i;
    if (i - run < kLongAsciiRun) continue;
    convert(run == stretch ? run : run + 1);
    for (; stretch < i; ++stretch) out[written++] = static_cast<char16_t>(bytes[stretch]);
  }
  convert(bytes.size());
  return written;
}

// The statement for a piece, in UTF-16 as the script host takes it.
std::u16string StatementFor(std::string_view piece) {
  std::u16string statement(kStatementHead.size() + piece.size() + kStatementTail.size(), u'\0');
  kStatementHead.copy(statement.data(), kStatementHead.size());
  const std::size_t tail =
      kStatementHead.size() + GbkToUnits(piece, statement.data() + kStatementHead.size());
  kStatementTail.copy(statement.data() + tail, kStatementTail.size());
  statement.resize(tail + kStatementTail.size());
  return statement;
}

// Appends the value's text in code page 936 as a Text would hold it (up to a NUL) and tells
// whether anything was appended. ASCII units become their bytes; everything else goes to the
// converter in stretches that end where a long ASCII run begins, so never inside a surrogate
// pair. Two bytes per unit are the most a unit becomes.
bool AppendAsText(const AutomationValue& value, std::string& out) {
  const std::u16string wide = value.AsWide();
  const std::u16string_view units = std::u16string_view(wide).substr(0, wide.find(u'\0'));
  if (units.empty()) return false;
  const auto converted = std::make_unique_for_overwrite<char[]>(units.size() * 2);
  char* next = converted.get();
  std::size_t i = 0;
  while (i < units.size()) {
    if (units[i] < 0x80) {
      *next++ = static_cast<char>(units[i++]);
      continue;
    }
    const std::size_t stretch = i;
    std::size_t ascii = 0;
    for (; i < units.size() && ascii < kLongAsciiRun; ++i) ascii = units[i] < 0x80 ? ascii + 1 : 0;
    i -= ascii;
    const auto length = static_cast<std::int64_t>(i - stretch);
    next += platform::WideCharToMultiByte(platform::CP_GBK, 0, units.data() + stretch, length, next,
                                          length * 2);
  }
  out.append(converted.get(), static_cast<std::size_t>(next - converted.get()));
  return true;
}

// One piece without bare line breaks, decoded onto `out`: through a script host of its own, so
// that a piece whose statement does not compile cannot run the procedure an earlier piece
// defined; or, when the host gives nothing, as the stream reads the piece's bytes.
void DecodePiece(std::string_view piece, std::string& out) {
  AutomationObject script = AutomationObject::Create("ScriptControl");
  script.SetProperty("Language", AutomationValue::Ansi("JScript"));
  script.Call("ExecuteStatement", {AutomationValue::Wide(StatementFor(piece))});
  const bool decoded = AppendAsText(script.Call("Run", {AutomationValue::Ansi("xx")}), out);
  script.Release();
  if (!decoded) out.append(UnicodeBytesToText(Bytes::FromView(piece)).View());
}

// The prepared text decoded piece by piece between its bare line breaks, which stay as they are,
// as does each piece's trailing unpaired backslash.
Text DecodePieces(std::string_view prepared) {
  std::string decoded;
  decoded.reserve(prepared.size());
  const auto find = [&prepared](char byte, std::size_t from) {
    const void* hit = std::memchr(prepared.data() + from, byte, prepared.size() - from);
    return hit == nullptr
               ? prepared.size()
               : static_cast<std::size_t>(static_cast<const char*>(hit) - prepared.data());
  };
  // The next LF and the next CR are each searched again only once the walk has passed them, so
  // the walk stays linear however the two kinds mix.
  std::size_t nextLf = find('\n', 0);
  std::size_t nextCr = find('\r', 0);
  std::size_t start = 0;
  while (true) {
    if (nextLf < start) nextLf = find('\n', start);
    if (nextCr < start) nextCr = find('\r', start);
    const std::size_t lineBreak = std::min(nextLf, nextCr);
    std::string_view piece = prepared.substr(start, lineBreak - start);
    const bool keepBackslash = EndsInUnpairedBackslash(piece);
    if (keepBackslash) piece.remove_suffix(1);
    if (!piece.empty()) DecodePiece(piece, decoded);
    if (keepBackslash) decoded.push_back('\\');
    if (lineBreak == prepared.size()) break;
    decoded.push_back(prepared[lineBreak]);
    start = lineBreak + 1;
  }
  return Text::FromString(std::move(decoded));
}

}  // namespace

Text DecodeUnicodeEscapes(const Text& text) {
  const Text prepared = PrepareForLiteral(text.View());
  Text decoded;
  {
    const platform::ScopedApartment apartment;
    decoded = DecodePieces(prepared.View());
  }
  // Restore what the preparing hid. A text without the first byte of what is sought (a quick
  // look) or without what is sought is not copied.
  const auto holds = [&decoded](const char* sought) {
    return std::memchr(decoded.View().data(), sought[0], decoded.View().size()) != nullptr &&
           FindText(decoded, sought) > 0;
  };
  if (holds(kRightQuote)) decoded = ReplaceText(decoded, kRightQuote, "'");
  if (holds("{$}")) decoded = ReplaceText(decoded, "{$}", "\r\n");
  return decoded;
}

Text UnicodeBytesToText(const Bytes& bytes) {
  const platform::ScopedApartment apartment;
  const AutomationValue data = AutomationValue::ByteArray(bytes.Span());
  AutomationObject stream = AutomationObject::Create("Adodb.Stream");
  if (stream.Empty()) return Text();
  stream.SetProperty("Type", AutomationValue::Integer(1));  // raw bytes
  stream.SetProperty("Mode", AutomationValue::Integer(3));  // read and write
  stream.Call("Open");
  stream.Call("Write", {data});
  stream.SetProperty("Position", AutomationValue::Integer(0));
  stream.SetProperty("Type", AutomationValue::Integer(2));  // text
  stream.SetProperty("Charset", AutomationValue::Ansi("unicode"));
  Text result = Text::FromString(stream.Call("ReadText").AsAnsi());
  stream.Call("Close");
  stream.Release();
  return result;
}

}  // namespace vantorel
