#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/codepage/code_page.h"

namespace vantorel::platform {
namespace {

using namespace std::string_literals;

// Counts, then converts into a buffer of exactly the counted size, the way every caller in the
// system uses the call; both answers must agree.
std::u16string ToWide(std::uint32_t codePage, std::string_view bytes) {
  const auto length = static_cast<std::int64_t>(bytes.size());
  const std::int64_t needed = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(needed), u'\0');
  const std::int64_t written =
      MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), needed);
  EXPECT_EQ(written, needed);
  return wide;
}

std::string ToMultiByte(std::uint32_t codePage, std::uint32_t flags, std::u16string_view wide) {
  const auto length = static_cast<std::int64_t>(wide.size());
  const std::int64_t needed = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0);
  std::string bytes(static_cast<std::size_t>(needed), '\0');
  const std::int64_t written =
      WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed);
  EXPECT_EQ(written, needed);
  return bytes;
}

struct ToWideCase {
  const char* name;
  std::uint32_t codePage;
  std::string bytes;
  std::u16string expected;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const ToWideCase& c, std::ostream* os) {
  *os << c.name;
}

class MultiByteToWideCharTest : public testing::TestWithParam<ToWideCase> {};

TEST_P(MultiByteToWideCharTest, CountsAndConverts) {
  const ToWideCase& c = GetParam();
  EXPECT_EQ(ToWide(c.codePage, c.bytes), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, MultiByteToWideCharTest,
    testing::Values(
        ToWideCase{"Ascii", CP_GBK, "abc", u"abc"},
        ToWideCase{"TwoByteCharacters", CP_GBK, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
        // The first character of the GBK extension, beyond the GB2312 rows.
        ToWideCase{"ExtensionCharacter", CP_GBK, "\x81\x40", u"\u4E02"},
        // The exact Windows table: the single byte 0x80 is the euro sign.
        ToWideCase{"EuroSign", CP_GBK, "\x80", u"\u20AC"},
        ToWideCase{"IdeographicSpace", CP_GBK, "\xA1\xA1", u"\u3000"},
        // An explicit length converts NUL bytes like any other byte.
        ToWideCase{"NulInsideExplicitLength", CP_GBK, "\x61\x00\x62"s, u"a\0b"s},
        // A text cut in the middle of a two-byte character: the dangling lead byte becomes
        // U+FFFD and the conversion still succeeds.
        ToWideCase{"LoneLeadByteAtEnd", CP_GBK, "\x61\x81", u"a\uFFFD"},
        // A lead byte followed by a byte that cannot be a second byte: only the lead byte is bad,
        // the following characters (here a line break of a header block) are kept.
        ToWideCase{"LeadByteBeforeLineBreak", CP_GBK, "\xD6\x0D\x0A", u"\uFFFD\r\n"},
        ToWideCase{"LeadByteBeforeDigit", CP_GBK, "\x81\x31\x32", u"\uFFFD12"},
        ToWideCase{"LeadByteBeforeDelete", CP_GBK, "\x81\x7F\x62", u"\uFFFD\x007F\x0062"},
        ToWideCase{"Utf8Chinese", CP_UTF8, "\xE8\xA7\xA3\xE6\x9E\x90", u"\u89E3\u6790"},
        ToWideCase{"Utf8Supplementary", CP_UTF8, "\xF0\x9F\x98\x80", u"\U0001F600"},
        ToWideCase{"Utf8InvalidByte", CP_UTF8, "\x61\xFF\x62", u"a\uFFFDb"},
        ToWideCase{"Utf8TruncatedSequence", CP_UTF8, "\x61\xE8\xA7", u"a\uFFFD"}),
    [](const testing::TestParamInfo<ToWideCase>& info) { return info.param.name; });

struct ToMultiByteCase {
  const char* name;
  std::uint32_t codePage;
  std::uint32_t flags;
  std::u16string wide;
  std::string expected;
};

void PrintTo(const ToMultiByteCase& c, std::ostream* os) {
  *os << c.name;
}

class WideCharToMultiByteTest : public testing::TestWithParam<ToMultiByteCase> {};

TEST_P(WideCharToMultiByteTest, CountsAndConverts) {
  const ToMultiByteCase& c = GetParam();
  EXPECT_EQ(ToMultiByte(c.codePage, c.flags, c.wide), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, WideCharToMultiByteTest,
    testing::Values(
        ToMultiByteCase{"Ascii", CP_GBK, 0, u"abc", "abc"},
        ToMultiByteCase{"TwoByteCharacters", CP_GBK, 0, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        ToMultiByteCase{"EuroSign", CP_GBK, 0, u"\u20AC", "\x80"},
        ToMultiByteCase{"IdeographicSpace", CP_GBK, 0, u"\u3000", "\xA1\xA1"},
        ToMultiByteCase{"NulInsideExplicitLength", CP_GBK, 0, u"a\0b"s, "\x61\x00\x62"s},
        // Characters code page 936 cannot hold become its default character "?".
        ToMultiByteCase{"Unmappable", CP_GBK, 0, u"a\u2603b", "a?b"},
        // Characters the standard calls default-ignorable are characters too: a zero-width space,
        // a byte-order mark inside a text, a variation selector and a tag each become "?", and a
        // text of nothing else converts to as many.
        ToMultiByteCase{"DefaultIgnorable", CP_GBK, 0, u"a\u200Bb\uFEFFc\uFE0F", "a?b?c?"},
        ToMultiByteCase{"OnlyDefaultIgnorable", CP_GBK, 0, u"\u200B\u034F\U000E0041", "???"},
        // A supplementary character is one character: one "?", not one per surrogate.
        ToMultiByteCase{"SurrogatePair", CP_GBK, 0, u"a\U0001F600b", "a?b"},
        ToMultiByteCase{"LoneHighSurrogate", CP_GBK, 0, u"\x0061\xD83D\x0062", "a?b"},
        ToMultiByteCase{"LoneLowSurrogateAtEnd", CP_GBK, 0, u"a\xDE00", "a?"},
        // Surrogates, paired or alone, between and after characters the code page holds.
        ToMultiByteCase{"SurrogatesAmongCharacters", CP_GBK, 0,
                        u"\u4E2D\U0001F600\xD83D\u4E2D\xDE00\xDE00\u20AC\xD83D",
                        "\xD6\xD0??\xD6\xD0??\x80?"},
        // Without the flag a combining mark is converted on its own.
        ToMultiByteCase{"MarkWithoutCompositeCheck", CP_GBK, 0, u"e\u0301", "e?"},
        ToMultiByteCase{"ComposedWithCompositeCheck", CP_GBK, WC_COMPOSITECHECK, u"e\u0301",
                        "\xA8\xA6"},
        // Two marks compose in turn: u + diaeresis + acute is the pinyin letter of A8 B6.
        ToMultiByteCase{"TwoMarksCompose", CP_GBK, WC_COMPOSITECHECK, u"u\u0308\u0301", "\xA8\xB6"},
        ToMultiByteCase{"PrecomposedBaseTakesMark", CP_GBK, WC_COMPOSITECHECK, u"\u00FC\u0301",
                        "\xA8\xB6"},
        // No precomposed x with acute exists: the mark stays separate and becomes "?".
        ToMultiByteCase{"MarkWithoutPrecomposedForm", CP_GBK, WC_COMPOSITECHECK, u"x\u0301", "x?"},
        ToMultiByteCase{"LeftoverMarkConvertedAlone", CP_GBK, WC_COMPOSITECHECK, u"e\u0301\u0301",
                        "\xA8\xA6?"},
        ToMultiByteCase{"MarkWithoutBase", CP_GBK, WC_COMPOSITECHECK, u"\u0301e", "?e"},
        ToMultiByteCase{"CompositeCheckLeavesOtherTextAlone", CP_GBK, WC_COMPOSITECHECK,
                        u"a\u4E2D\u20AC", "a\xD6\xD0\x80"},
        ToMultiByteCase{"Utf8Chinese", CP_UTF8, 0, u"\u89E3\u6790", "\xE8\xA7\xA3\xE6\x9E\x90"},
        ToMultiByteCase{"Utf8Supplementary", CP_UTF8, 0, u"\U0001F600", "\xF0\x9F\x98\x80"},
        // UTF-8 holds every character; a lone surrogate is none and becomes U+FFFD.
        ToMultiByteCase{"Utf8LoneSurrogate", CP_UTF8, 0, u"\x0061\xD83D\x0062",
                        "\x61\xEF\xBF\xBD\x62"}),
    [](const testing::TestParamInfo<ToMultiByteCase>& info) { return info.param.name; });

// A length of -1 means a NUL-terminated source, and the terminator is converted and counted.
TEST(CodePageTest, MinusOneLengthIncludesTerminator) {
  char16_t wide[8] = {u'x', u'x', u'x', u'x', u'x', u'x', u'x', u'x'};
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xD6\xD0", -1, nullptr, 0), 2);
  ASSERT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xD6\xD0", -1, wide, 8), 2);
  EXPECT_EQ(std::u16string(wide, 3), u"\u4E2D\u0000x"s);

  // A dangling lead byte right before the terminator must not swallow it.
  ASSERT_EQ(MultiByteToWideChar(CP_GBK, 0, "\x61\x81", -1, wide, 8), 3);
  EXPECT_EQ(std::u16string(wide, 3), u"a\uFFFD\u0000"s);

  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "", -1, nullptr, 0), 1);

  char bytes[8] = {'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x'};
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"a\u4E2D", -1, nullptr, 0), 4);
  ASSERT_EQ(WideCharToMultiByte(CP_GBK, 0, u"a\u4E2D", -1, bytes, 8), 4);
  EXPECT_EQ(std::string(bytes, 5), "\x61\xD6\xD0\x00x"s);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"", -1, nullptr, 0), 1);
}

// The capacity is in target units. Exactly enough succeeds; one less fails outright rather than
// returning a cut result, also when the cut would fall inside a two-byte character.
TEST(CodePageTest, CapacityTooSmallReturnsZero) {
  char16_t wide[2];
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xD6\xD0\xCE\xC4", 4, wide, 1), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xD6\xD0\xCE\xC4", 4, wide, 2), 2);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xD6\xD0", -1, wide, 1), 0);

  char bytes[4];
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u4E2D\u6587", 2, bytes, 3), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u4E2D\u6587", 2, bytes, 1), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u4E2D\u6587", 2, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "\xD6\xD0\xCE\xC4");
}

// ASCII runs are copied directly and only what follows goes through the converter: the seam
// between the two must neither lose nor shift a unit, must honour the capacity on both sides of
// it, and must leave a base letter right before a combining mark to the composite check.
TEST(CodePageTest, AsciiRunsJoinTheConvertedRestExactly) {
  EXPECT_EQ(ToWide(CP_GBK, "GET /a?b=1 \xD6\xD0x"), u"GET /a?b=1 \u4E2Dx");
  EXPECT_EQ(ToWide(CP_GBK, "ab\x81"), u"ab\uFFFD");
  EXPECT_EQ(ToWide(CP_UTF8,
                   "ab\xE4\xB8\xAD"
                   "c"),
            u"ab\u4E2Dc");
  EXPECT_EQ(ToMultiByte(CP_GBK, 0, u"Host: \u4E2D!"), "Host: \xD6\xD0!");
  EXPECT_EQ(ToMultiByte(CP_GBK, WC_COMPOSITECHECK, u"cafe\u0301s"), "caf\xA8\xA6s");
  EXPECT_EQ(ToMultiByte(CP_UTF8, 0, u"ab\u4E2D"), "ab\xE4\xB8\xAD");

  char16_t wide[4];
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "abc\xD6\xD0", 5, wide, 3), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "abcd\xD6\xD0", 6, wide, 4), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "ab\xD6\xD0", 4, wide, 3), 3);
  EXPECT_EQ(std::u16string_view(wide, 3), u"ab\u4E2D");
  char bytes[4];
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"ab\u4E2D", 3, bytes, 3), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"abcd", 4, bytes, 3), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"ab\u4E2D", 3, bytes, 4), 4);
  EXPECT_EQ(std::string(bytes, 4), "ab\xD6\xD0");
}

// Each thread keeps its converter between calls: output left over from a failed call must not
// leak into the next one.
TEST(CodePageTest, FailedCallLeavesNothingForTheNextCall) {
  char16_t wide[1];
  ASSERT_EQ(MultiByteToWideChar(CP_GBK, 0, "\xD6\xD0\xCE\xC4\xB0\xA1", 6, wide, 1), 0);
  EXPECT_EQ(ToWide(CP_GBK, "\x61"), u"a");

  char bytes[1];
  ASSERT_EQ(WideCharToMultiByte(CP_GBK, 0, u"\u4E2D\u6587", 2, bytes, 1), 0);
  EXPECT_EQ(ToMultiByte(CP_GBK, 0, u"b"), "b");

  // A dangling lead byte at the end of one call does not pair with the next call's first byte.
  EXPECT_EQ(ToWide(CP_GBK, "\x81"), u"\uFFFD");
  EXPECT_EQ(ToWide(CP_GBK, "\x40"), u"@");
}

// Counting runs over input of any size, well past any internal chunk, and a two-byte character
// that straddles a chunk edge is counted once.
TEST(CodePageTest, CountsLongInput) {
  std::string gbk = "a";
  std::u16string wide = u"a";
  for (int i = 0; i < 3000; ++i) {
    gbk += "\xD6\xD0";
    wide += u'\u4E2D';
  }
  EXPECT_EQ(
      MultiByteToWideChar(CP_GBK, 0, gbk.data(), static_cast<std::int64_t>(gbk.size()), nullptr, 0),
      3001);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, wide.data(), static_cast<std::int64_t>(wide.size()),
                                nullptr, 0),
            6001);
  EXPECT_EQ(ToWide(CP_GBK, gbk), wide);
  EXPECT_EQ(ToMultiByte(CP_GBK, 0, wide), gbk);
}

TEST(CodePageTest, UnsupportedArgumentsReturnZero) {
  char16_t wide[8];
  char bytes[8];
  // Unknown code pages, including the Western and OEM ones the system never uses.
  for (const std::uint32_t codePage : {0u, 437u, 1252u, 54936u}) {
    SCOPED_TRACE(codePage);
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, "abc", 3, nullptr, 0), 0);
    EXPECT_EQ(MultiByteToWideChar(codePage, 0, "abc", 3, wide, 8), 0);
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, u"abc", 3, nullptr, 0), 0);
    EXPECT_EQ(WideCharToMultiByte(codePage, 0, u"abc", 3, bytes, 8), 0);
  }
  // Flags: none are supported towards UTF-16; only the composite check towards code page 936,
  // and none towards UTF-8.
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0x80000000u, "abc", 3, wide, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0x80000000u, u"abc", 3, bytes, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, WC_COMPOSITECHECK | 0x80000000u, u"abc", 3, bytes, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_COMPOSITECHECK, u"abc", 3, bytes, 8), 0);
  // Missing buffers, empty or negative lengths and negative capacities.
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, nullptr, 3, wide, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "abc", 0, wide, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "abc", -2, wide, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "abc", 3, nullptr, 8), 0);
  EXPECT_EQ(MultiByteToWideChar(CP_GBK, 0, "abc", 3, wide, -1), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, nullptr, 3, bytes, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"abc", 0, bytes, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"abc", -2, bytes, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"abc", 3, nullptr, 8), 0);
  EXPECT_EQ(WideCharToMultiByte(CP_GBK, 0, u"abc", 3, bytes, -1), 0);
}

// Converters are per thread, so threads converting at the same time never see each other's
// state.
TEST(CodePageTest, ThreadsConvertIndependently) {
  const std::string gbk[] = {"\xD6\xD0\xCE\xC4", "\xBD\xE2\xCE\xF6", "\x80\x61", "\xA1\xA1"};
  const std::u16string wide[] = {u"\u4E2D\u6587", u"\u89E3\u6790", u"\u20ACa", u"\u3000"};
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        char16_t units[8];
        char bytes[8];
        const auto length = static_cast<std::int64_t>(gbk[t].size());
        const std::int64_t n = MultiByteToWideChar(CP_GBK, 0, gbk[t].data(), length, units, 8);
        const std::int64_t m = WideCharToMultiByte(
            CP_GBK, 0, wide[t].data(), static_cast<std::int64_t>(wide[t].size()), bytes, 8);
        if (std::u16string(units, static_cast<std::size_t>(n)) != wide[t] ||
            std::string(bytes, static_cast<std::size_t>(m)) != gbk[t]) {
          ++failures[t];
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace vantorel::platform
