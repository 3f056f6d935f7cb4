#include "text/unicode_escape_decoding.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/unit_scan.h"

namespace vantorel {
namespace {

using platform::AutomationObject;
using platform::AutomationValue;
using platform::CopyPlainRun;
using platform::PlainRunLength;
using platform::RunWriter;
using platform::WidenAscii;
using platform::WidenAsciiRun;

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
// The runs between the bytes that may start a match (and the two-byte characters, whose second
// byte matches nothing) are copied whole.
struct PreparedText {
  std::string text;
  // Where the bytes LF and CR stand in it, in order: the bare line breaks no literal may hold.
  std::vector<std::size_t> lineBreaks;
};

PreparedText PrepareForLiteral(std::string_view text) {
  const std::size_t end = text.size();
  PreparedText prepared;
  // Only CR LF and the apostrophe grow, by one byte each; the string grows when they are many.
  prepared.text.reserve(end + end / 16 + 16);
  RunWriter<char> writer(prepared.text);
  const auto isLineBreak = [](char byte) { return byte == '\n' || byte == '\r'; };
  std::size_t i = 0;
  if (end > 0 && text[0] == '\r' && !(end > 1 && text[1] == '\n')) i = 1;
  while (i < end) {
    // The three bytes are the most a match writes.
    char* out = writer.Room(3);
    const std::size_t room = std::min(end - i, writer.Free());
    const std::size_t run =
        CopyPlainRun<char, true, '\r', '\n', '\\', '\''>(text.data() + i, room, out);
    writer.Wrote(run);
    i += run;
    if (run == room) continue;  // the writer is full, or the text ends
    out = writer.Room(3);
    const char byte = text[i];
    const char next = i + 1 < end ? text[i + 1] : '\0';
    std::size_t wrote = 1;
    if (byte == '\\') {
      // The commonest stop in a reply, handled without a branch on what follows: "\u" becomes
      // "%u"; any other backslash stays, and the byte written after it is written again by what
      // comes next.
      const bool escape = next == 'u';
      out[0] = escape ? '%' : '\\';
      out[1] = next;
      wrote = escape ? 2 : 1;
      i += wrote;
    } else if (IsLeadByte(static_cast<unsigned char>(byte))) {
      // A two-byte character (or a lead byte alone at the end), copied as it is; its second byte
      // splits the text all the same when it is a line break.
      out[0] = byte;
      out[1] = next;
      wrote = i + 1 < end ? 2 : 1;
      if (wrote == 2 && isLineBreak(next)) prepared.lineBreaks.push_back(writer.Size() + 1);
      i += 2;
    } else if (byte == '\r' && next == '\n') {
      std::memcpy(out, "{$}", 3);
      wrote = 3;
      i += 2;
    } else if (byte == '\'') {
      std::memcpy(out, kRightQuote, 2);
      wrote = 2;
      ++i;
    } else {
      if (isLineBreak(byte)) prepared.lineBreaks.push_back(writer.Size());
      out[0] = byte;
      ++i;
    }
    writer.Wrote(wrote);
  }
  writer.Flush();
  return prepared;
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
    if (IsLeadByte(static_cast<unsigned char>(bytes[i]))) {
      i += 2;
      continue;
    }
    const std::size_t run = i;
    if (run == stretch) {
      // Nothing waits for the converter, so the run goes straight out, as it would from it.
      const std::size_t ascii = WidenAsciiRun(bytes.data() + i, bytes.size() - i, out + written);
      written += ascii;
      i += ascii;
      stretch = i;
      continue;
    }
    i += PlainRunLength<char, true>(bytes.data() + i, bytes.size() - i);
    if (i - run < kLongAsciiRun) continue;
    convert(run == stretch ? run : run + 1);
    WidenAscii(bytes.data() + stretch, i - stretch, out + written);
    written += i - stretch;
    stretch = i;
  }
  convert(bytes.size());
  return written;
}

// Long texts are converted a slice at a time, each appended to the result while it is still in
// the processor's cache, so the result is not first filled with zeros and then written again.
constexpr std::size_t kSlice = 8192;

// The statement for a piece, in UTF-16 as the script host takes it.
std::u16string StatementFor(std::string_view piece) {
  std::u16string statement;
  statement.reserve(kStatementHead.size() + piece.size() + kStatementTail.size());
  statement.append(kStatementHead);
  for (std::size_t at = 0; at < piece.size();) {
    // A slice ends just after an ASCII byte, where a character ends whatever the converter made
    // of the bytes before it; a slice without one runs on to the next or to the end.
    std::size_t cut = std::min(piece.size(), at + kSlice);
    while (cut < piece.size() && cut > at && IsLeadByte(static_cast<unsigned char>(piece[cut - 1])))
      --cut;
    if (cut == at) {
      cut = at + kSlice;
      while (cut < piece.size() && IsLeadByte(static_cast<unsigned char>(piece[cut - 1]))) ++cut;
    }
    const std::size_t base = statement.size();
    statement.resize(base + (cut - at));  // no byte makes more than one unit
    statement.resize(base + GbkToUnits(piece.substr(at, cut - at), statement.data() + base));
    at = cut;
  }
  statement.append(kStatementTail);
  return statement;
}

// Appends the value's text in code page 936 as a Text would hold it (up to a NUL) and tells
// whether anything was appended. The text is read where the value holds it and converted a slice
// at a time straight onto `out`, two bytes per unit being the most a unit becomes. A slice never
// ends between the two halves of a surrogate pair, so it converts as the whole text would.
bool AppendAsText(const AutomationValue& value, std::string& out) {
  const std::optional<std::u16string_view> text = value.TextView();
  const std::u16string converted = text ? std::u16string() : value.AsWide();
  const std::u16string_view units = text ? *text : std::u16string_view(converted);
  if (units.empty() || units[0] == u'\0') return false;
  for (std::size_t at = 0; at < units.size();) {
    std::size_t cut = std::min(units.size(), at + kSlice);
    if (cut < units.size() && cut - at > 1 && units[cut - 1] >= 0xD800 && units[cut - 1] <= 0xDBFF)
      --cut;
    // The text ends at a NUL, looked for a slice at a time while the slice is in the cache.
    const std::size_t beforeNul =
        PlainRunLength<char16_t, false, u'\0'>(units.data() + at, cut - at);
    const bool nul = beforeNul < cut - at;
    cut = at + beforeNul;
    const std::size_t base = out.size();
    out.resize(base + 2 * (cut - at));
    const std::int64_t written = platform::WideCharToMultiByte(
        platform::CP_GBK, 0, units.data() + at, static_cast<std::int64_t>(cut - at),
        out.data() + base, static_cast<std::int64_t>(2 * (cut - at)));
    out.resize(base + static_cast<std::size_t>(written));
    if (nul) break;
    at = cut;
  }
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
std::string DecodePieces(const PreparedText& prepared) {
  const std::string_view text = prepared.text;
  std::string decoded;
  decoded.reserve(text.size());
  std::size_t start = 0;
  for (std::size_t next = 0; next <= prepared.lineBreaks.size(); ++next) {
    const std::size_t lineBreak =
        next < prepared.lineBreaks.size() ? prepared.lineBreaks[next] : text.size();
    std::string_view piece = text.substr(start, lineBreak - start);
    const bool keepBackslash = EndsInUnpairedBackslash(piece);
    if (keepBackslash) piece.remove_suffix(1);
    if (!piece.empty()) DecodePiece(piece, decoded);
    if (keepBackslash) decoded.push_back('\\');
    if (lineBreak == text.size()) break;
    decoded.push_back(text[lineBreak]);
    start = lineBreak + 1;
  }
  return decoded;
}

// Restores in place what the preparing hid: every A1 AF character becomes an apostrophe, then
// every "{$}" a CR LF, each found where the text primitives' replacement would find it (at a
// character start, left to right). Neither restoring makes or breaks a match of the other, and
// both shorten what they replace, so one walk does both and writes behind where it reads.
// Only the bytes A1 and "{" can start a match: the walk jumps from one to the next and steps over
// the characters in between only to learn whether the one it found starts a character.
void RestoreHidden(std::string& text) {
  char* const data = text.data();
  const std::size_t end = text.size();
  const auto byteAt = [data](std::size_t at) { return static_cast<unsigned char>(data[at]); };
  std::size_t read = 0;      // bytes before it are written
  std::size_t written = 0;   // where they went
  std::size_t boundary = 0;  // a character start at or before the next candidate
  const auto keep = [&](std::size_t until) {
    if (written != read) std::memmove(data + written, data + read, until - read);
    written += until - read;
    read = until;
  };
  while (true) {
    const std::size_t found =
        read + PlainRunLength<char, false, '{', '\xA1'>(data + read, end - read);
    if (found == end) break;
    while (boundary < found) boundary += IsLeadByte(byteAt(boundary)) ? 2 : 1;
    if (boundary != found) {  // the second byte of a character
      keep(found + 1);
      continue;
    }
    std::size_t taken = 0;
    const char* replacement = "";
    if (byteAt(found) == '{') {
      if (end - found >= 3 && data[found + 1] == '$' && data[found + 2] == '}') {
        taken = 3;
        replacement = "\r\n";
      }
    } else if (found + 1 < end && byteAt(found + 1) == 0xAF) {
      taken = 2;
      replacement = "'";
    }
    if (taken == 0) {
      // No match here: the character goes as it is, and the next starts after it.
      boundary = std::min(end, found + (IsLeadByte(byteAt(found)) ? 2 : 1));
      keep(boundary);
      continue;
    }
    keep(found);
    const std::size_t length = std::strlen(replacement);
    std::memcpy(data + written, replacement, length);
    written += length;
    read = boundary = found + taken;
  }
  keep(end);
  text.resize(written);
}

}  // namespace

Text DecodeUnicodeEscapes(const Text& text) {
  const PreparedText prepared = PrepareForLiteral(text.View());
  std::string decoded;
  {
    const platform::ScopedApartment apartment;
    decoded = DecodePieces(prepared);
  }
  RestoreHidden(decoded);
  return Text::FromString(std::move(decoded));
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
