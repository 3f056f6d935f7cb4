// The code-page family's Windows backend: where the system's calls give other sizes than the
// family's rules (bad sequences, surrogate pairs, the composite check), the backend's own results
// stand; and a source longer than one system call takes is converted in pieces that join into the
// result of one conversion.
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/code_page.h"
#include "platform/codepage/win32/win32_code_page.h"
#include "platform/common/scoped_install.h"

namespace vantorel::platform {
namespace {

using namespace std::string_literals;

// Counted, then converted into exactly the counted room, which must be what was counted; one unit
// less must fail.
std::u16string ToWide(std::uint32_t codePage, std::string_view bytes) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  const std::int64_t needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  if (needed > 1) {
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), needed - 1), 0);
  }
  EXPECT_EQ(MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), needed), needed);
  return wide;
}

std::string ToMultiByte(std::uint32_t codePage, std::uint32_t flags, std::u16string_view wide) {
  const auto length = static_cast<std::int64_t>(wide.size());
  const std::int64_t needed = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0);
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  if (needed > 1) {
    EXPECT_EQ(WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed - 1),
              0);
  }
  EXPECT_EQ(WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed),
            needed);
  return bytes;
}

struct ToWideCase {
  const char* name;
  std::uint32_t codePage;
  std::string bytes;
  std::u16string expected;
};

void PrintTo(const ToWideCase& c, std::ostream* os) {
  *os << c.name;
}

class BadSequenceTest : public testing::TestWithParam<ToWideCase> {};

// Each bad sequence is one U+FFFD, where the system gives fewer, other characters or swallows
// the byte after a lead byte; a character the system maps only without its strict flag keeps that
// mapping.
TEST_P(BadSequenceTest, BecomesOneReplacementCharacter) {
  const ToWideCase& c = GetParam();
  EXPECT_EQ(ToWide(c.codePage, c.bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, BadSequenceTest,
    testing::Values(
        ToWideCase{"GbkLeadByteBeforeLeadByteAndEnd", CP_GBK, "\x81\x81\x81", u"\u4E96\uFFFD"},
        ToWideCase{"GbkByteFF", CP_GBK, "\xFF", u"\uF8F5"},
        ToWideCase{"GbkLeadByteBeforeFF", CP_GBK, "\x81\xFF\x61", u"\uFFFD\uF8F5a"},
        ToWideCase{"GbkBadBytesAmongCharacters", CP_GBK, "\xD6\xD0\x81\x0A\xD6\xD0\xFE",
                   u"\u4E2D\uFFFD\n\u4E2D\uFFFD"},
        // The longest start of a well-formed UTF-8 sequence is one bad sequence; a byte that
        // cannot continue it starts the next.
        ToWideCase{"Utf8EncodedSurrogate", CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        ToWideCase{"Utf8OverlongFourBytes", CP_UTF8, "\xF0\x80\x80", u"\uFFFD\uFFFD\uFFFD"},
        ToWideCase{"Utf8OverlongThreeBytes", CP_UTF8, "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        ToWideCase{"Utf8PastLastCharacter", CP_UTF8, "\xF4\x90\x80\x80",
                   u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        ToWideCase{"Utf8CutFourBytesBeforeAscii", CP_UTF8, "\xF0\x9F\x98\x41", u"\uFFFDA"},
        ToWideCase{"Utf8BadBytesAmongCharacters", CP_UTF8,
                   "\xE4\xB8\xAD\xC0\xAF\xE4\xB8\xAD\xF0\x9F\x98\x80\x80",
                   u"\u4E2D\uFFFD\uFFFD\u4E2D\U0001F600\uFFFD"}),
    [](const testing::TestParamInfo<ToWideCase>& info) { return info.param.name; });

// The system gives each half of a pair its own "?"; the pair is one character. Room for the
// backend's size is enough even where the system's size is larger.
TEST(Win32CodePageTest, SurrogatePairIsOneUnmappableCharacter) {
  EXPECT_EQ(ToMultiByte(CP_GBK, 0, u"\U0001F600\U0001F600\xD83D"), "???");
  char bytes[3];
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"a\U0001F600b", 4, bytes, 3), 3);
  EXPECT_EQ(std::string(bytes, 3), "a?b");
}

// The composite check composes a base with a mark only where Unicode composes exactly that pair:
// not where composing the pair as a text would reorder marks (A with circumflex, then dot below)
// or first map the base to another character (the angstrom sign).
TEST(Win32CodePageTest, CompositeCheckComposesOnlyExactPairs) {
  EXPECT_EQ(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, u"\u00C2\u0323"), "??");
  EXPECT_EQ(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, u"\u212B\u0301"), "??");
  EXPECT_EQ(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, u"\u0041\u0323\u0302"), "?");
  EXPECT_EQ(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, u"a\u0300\u4E2D\u00FC\u0301"),
            "\xA8\xA4\xD6\xD0\xA8\xB6");
}

// Deterministic mixed texts, long enough to be cut into many pieces, with the characters and bad
// sequences every cut must respect.
std::uint32_t NextRandom(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

std::string MixedBytes(std::uint32_t codePage, std::uint32_t seed) {
  static const std::vector<std::string> gbkPieces = {
      "a",   "\n", "\xD6\xD0", "\x81\x40", "\x80", "\xFF", "\x81", "\xD6\xD0\xD6\xD0\xD6\xD0",
      "\xA1"};
  static const std::vector<std::string> utf8Pieces = {
      "a",        "\xE4\xB8\xAD", "\xF0\x9F\x98\x80",
      "\xC3\xA9", "\xE8\xA7",     "\xED\xA0\x80",
      "\x80",     "\xF0\x80\x80", "\xFF"};
  const auto& pieces = codePage == CP_GBK ? gbkPieces : utf8Pieces;
  std::string text;
  for (int i = 0; i < 300; ++i) text += pieces[NextRandom(seed) % pieces.size()];
  return text;
}

std::u16string MixedUnits(std::uint32_t seed) {
  static const std::vector<std::u16string> pieces = {
      u"a", u"\u4E2D", u"\U0001F600", u"\xD83D", u"\xDE00", u"\u2603", u"e\u0301", u"\u20AC"};
  std::u16string text;
  for (int i = 0; i < 300; ++i) text += pieces[NextRandom(seed) % pieces.size()];
  return text;
}

// Lead bytes are also second bytes, so a run of them is cut by counting from where it starts; a
// run longer than a piece is counted from the piece's start.
TEST(Win32CodePageTest, PiecesJoinIntoTheWholeConversion) {
  std::vector<std::string> gbk, utf8;
  std::vector<std::u16string> wide;
  for (std::uint32_t seed = 1; seed <= 6; ++seed) {
    gbk.push_back(MixedBytes(CP_GBK, seed));
    utf8.push_back(MixedBytes(CP_UTF8, seed));
    wide.push_back(MixedUnits(seed));
  }
  gbk.push_back(std::string(501, '\xD6') + "a" + std::string(500, '\xD0'));
  std::vector<std::u16string> gbkWhole, utf8Whole;
  std::vector<std::string> gbkBack, gbkComposed, utf8Back;
  for (const std::string& text : gbk) gbkWhole.push_back(ToWide(CP_GBK, text));
  for (const std::string& text : utf8) utf8Whole.push_back(ToWide(CP_UTF8, text));
  for (const std::u16string& text : wide) {
    gbkBack.push_back(ToMultiByte(CP_GBK, 0, text));
    gbkComposed.push_back(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, text));
    utf8Back.push_back(ToMultiByte(CP_UTF8, 0, text));
  }
  for (const std::int64_t limit : {4, 5, 6, 7, 64}) {
    SCOPED_TRACE(limit);
    const ScopedInstall<std::int64_t> pieces(ExchangeSystemPieceLimit, limit);
    for (std::size_t i = 0; i < gbk.size(); ++i) EXPECT_EQ(ToWide(CP_GBK, gbk[i]), gbkWhole[i]);
    for (std::size_t i = 0; i < utf8.size(); ++i) {
      EXPECT_EQ(ToWide(CP_UTF8, utf8[i]), utf8Whole[i]);
    }
    for (std::size_t i = 0; i < wide.size(); ++i) {
      EXPECT_EQ(ToMultiByte(CP_GBK, 0, wide[i]), gbkBack[i]);
      EXPECT_EQ(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, wide[i]), gbkComposed[i]);
      EXPECT_EQ(ToMultiByte(CP_UTF8, 0, wide[i]), utf8Back[i]);
    }
  }
}

}  // namespace
}  // namespace vantorel::platform
