// The Windows backend's own charset checks: the charsets it decodes itself or turns into another
// code page's bytes, the names it maps to the system's code pages, and the replacement of what the
// system would decode to a code page's default character or lose.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/codepage/charset.h"

namespace vantorel::platform {
namespace {

using namespace std::string_literals;

// The text of `bytes` decoded whole, and decoded in counted calls of one unit each.
struct Decoded {
  std::u16string whole;
  std::u16string pieces;
};

std::optional<Decoded> DecodeBothWays(const char* charset, const std::string& bytes) {
  std::optional<CharsetDecoder> decoder = CharsetDecoder::Open(charset);
  if (!decoder) return std::nullopt;
  Decoded decoded;
  const char* source = bytes.data();
  decoded.whole = decoder->Decode(source, bytes.data() + bytes.size());
  decoder->Reset();
  source = bytes.data();
  for (int call = 0; call <= static_cast<int>(bytes.size()); ++call) {
    const std::u16string piece = decoder->Decode(source, bytes.data() + bytes.size(), 1);
    decoded.pieces += piece;
    if (piece.empty()) break;
  }
  return decoded;
}

TEST(CharsetWin32Test, DecodesWholeAndInPieces) {
  const struct {
    const char* label;
    const char* charset;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      // UTF-8: a lead byte that announces more bytes than are left is one bad sequence, and what
      // follows it is still read.
      {"utf-8, short sequence before the end", "utf-8",
       "\xE4"
       "a",
       u"\uFFFDa"},
      {"utf-8, short four-byte sequence", "UTF8",
       "\xF0\x9F"
       "a",
       u"\uFFFDa"},
      {"utf-8, NUL bytes at the end", "utf-8", "a\0\0"s, u"a\0\0"s},
      // Code pages of two-byte characters: a bad pair is U+FFFD, not the code page's default
      // character; an ASCII second byte is read on its own; a lead byte at the end is U+FFFD.
      {"gbk, ASCII after a lead byte", "gbk", "\x81\x30\xD6\xD0", u"\uFFFD0\u4E2D"},
      {"gbk, lead byte at the end", "gbk", "\xD6\xD0\xD6", u"\u4E2D\uFFFD"},
      {"shift_jis, a byte it has no character for", "sjis", "\xA0\x82\xA0", u"\uFFFD\u3042"},
      {"latin1 is windows-1252", "latin1", "\x93\x80", u"\u201C\u20AC"},
      {"ks_c_5601-1987 is code page 949", "ks_c_5601-1987", "\x81\x41", u"\uAC02"},
      {"us-ascii, bytes from 80 up", "us-ascii", "A\x80\xFF", u"A\uFFFD\uFFFD"},
      // Decoded here: UTF-16 and UTF-32 in either byte order.
      {"utf-16be", "utf-16be", "\x4E\x2D\xD8\x3D\xDE\x00\xDC\x00"s, u"\u4E2D\U0001F600\uFFFD"},
      {"utf-16le, lone lead surrogate at the end", "utf-16le", "A\0\x3D\xD8"s, u"A\uFFFD"},
      {"utf-32be", "utf-32be", "\0\x01\xF6\0\0\0\0A\0\x11\0\0"s, u"\U0001F600A\uFFFD"},
      {"utf-32le, cut unit", "utf-32le", "A\0\0\0B\0"s, u"A\uFFFD"},
      // EUC-JP through code page 20932: JIS X 0208, half-width katakana and JIS X 0212.
      {"euc-jp", "euc-jp", "\xB0\xA1\x8E\xB1\x8F\xB0\xA1", u"\u4E9C\uFF71\u4E02"},
      {"euc-jp, broken characters", "EUC-JP", "\xB0\x41\x80\x8F\xB0", u"\uFFFDA\uFFFD\uFFFD"},
      // ISO-2022-JP: the shift state spans calls of any size.
      {"iso-2022-jp, the sets", "iso-2022-jp",
       "a\x1B$B\x30\x21\x1B(J\x5C\x7E\x1B(I\x31\x1B$(D\x30\x21\x1B(Bb",
       u"a\u4E9C\u00A5\u203E\uFF71\u4E02b"},
      {"iso-2022-jp, bad escape and cut pair", "iso-2022-jp", "\x1B(Zx\x1B$B\x30\x21\x30",
       u"\uFFFD(Zx\u4E9C\uFFFD"},
      {"iso-2022-jp, escape cut at the end", "csISO2022JP", "a\x1B$", u"a\uFFFD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    const std::optional<Decoded> decoded = DecodeBothWays(c.charset, c.bytes);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->whole, c.text);
    EXPECT_EQ(decoded->pieces, c.text);
  }
}

TEST(CharsetWin32Test, NamesAndMarks) {
  EXPECT_FALSE(CharsetDecoder::Open("x-no-such-charset").has_value());
  EXPECT_FALSE(CharsetDecoder::Open("utf-7").has_value());
  EXPECT_FALSE(CharsetDecoder::Open("utf 8").has_value()) << "not a plain name";
  EXPECT_EQ(CharsetDecoder::Open("Unicode")->ByteOrderMark(), "\xFF\xFE");
  EXPECT_TRUE(CharsetDecoder::Open("unicode")->HasTwoByteUnits());
  EXPECT_EQ(CharsetDecoder::Open("UTF_8")->ByteOrderMark(), "\xEF\xBB\xBF");
  EXPECT_EQ(CharsetDecoder::Open("utf-16le")->ByteOrderMark(), "");
  EXPECT_FALSE(CharsetDecoder::Open("utf-32le")->HasTwoByteUnits());
  EXPECT_EQ(CharsetDecoder::Open("ISO_8859-1:1987")->ByteOrderMark(), "");
}

}  // namespace
}  // namespace vantorel::platform
