#include "text/code_page_conversion.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "text/bytes.h"
#include "text/text.h"

namespace vantorel {
namespace {

using namespace std::string_literals;
using literals::operator""_gbk;

struct AnsiToWideCase {
  const char* name;
  std::string text;
  bool dropTerminator;
  std::string expected;  // UTF-16 units, low byte first
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const AnsiToWideCase& c, std::ostream* os) {
  *os << c.name;
}

class AnsiToWideTest : public testing::TestWithParam<AnsiToWideCase> {};

TEST_P(AnsiToWideTest, ConvertsToUtf16) {
  const AnsiToWideCase& c = GetParam();
  EXPECT_EQ(AnsiToWide(Text(c.text), c.dropTerminator).View(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, AnsiToWideTest,
    testing::Values(
        // The empty text gives no bytes at all, not a lone terminator, with or without the flag.
        AnsiToWideCase{"Empty", "", false, ""}, AnsiToWideCase{"EmptyDropTerminator", "", true, ""},
        AnsiToWideCase{"Ascii", "abc", false, "\x61\x00\x62\x00\x63\x00\x00\x00"s},
        AnsiToWideCase{"AsciiDropTerminator", "abc", true, "\x61\x00\x62\x00\x63\x00"s},
        AnsiToWideCase{"TwoByteCharacter", "\xD6\xD0", false, "\x2D\x4E\x00\x00"s},
        AnsiToWideCase{"TwoByteCharacterDropTerminator", "\xD6\xD0", true, "\x2D\x4E"s},
        AnsiToWideCase{"Mixed", "\x61\xD6\xD0\x80\xA1\xA1", false,
                       "\x61\x00\x2D\x4E\xAC\x20\x00\x30\x00\x00"s},
        // A text cut inside a two-byte character still converts, and still ends in its NUL unit.
        AnsiToWideCase{"DanglingLeadByte", "\x61\x81", false, "\x61\x00\xFD\xFF\x00\x00"s},
        AnsiToWideCase{"DanglingLeadByteDropTerminator", "\x61\x81", true, "\x61\x00\xFD\xFF"s}),
    [](const testing::TestParamInfo<AnsiToWideCase>& info) { return info.param.name; });

struct WideToAnsiCase {
  const char* name;
  std::string wide;  // UTF-16 units, low byte first
  std::string expected;
};

void PrintTo(const WideToAnsiCase& c, std::ostream* os) {
  *os << c.name;
}

class WideToAnsiTest : public testing::TestWithParam<WideToAnsiCase> {};

TEST_P(WideToAnsiTest, ConvertsToCodePage936) {
  const WideToAnsiCase& c = GetParam();
  EXPECT_EQ(WideToAnsi(Bytes::FromView(c.wide)).View(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, WideToAnsiTest,
    testing::Values(
        WideToAnsiCase{"Empty", "", ""},
        WideToAnsiCase{"TwoByteCharacter", "\x2D\x4E\x00\x00"s, "\xD6\xD0"},
        // The first NUL unit ends the text; what follows it is never converted.
        WideToAnsiCase{"StopsAtNulUnit", "\x61\x00\x00\x00\x62\x00"s, "a"},
        WideToAnsiCase{"LeadingNulUnit", "\x00\x00\x61\x00"s, ""},
        // A host name cut out of a longer address by its unit count has no terminator.
        WideToAnsiCase{"NoTerminator", "\x61\x00\x62\x00"s, "ab"},
        WideToAnsiCase{"OddLastByteIgnored", "\x61\x00\x62"s, "a"},
        WideToAnsiCase{"SingleByteOnly", "\x61"s, ""},
        // A zero byte that is only half of a unit does not end the text.
        WideToAnsiCase{"ZeroHighByteIsNotNul", "\x00\x4E\x61\x00"s, "\xD2\xBB\x61"},
        // A header block as read from the transport into a zeroed buffer bigger than the block.
        WideToAnsiCase{"HeaderBlockInZeroedBuffer",
                       "\x48\x00\x54\x00\x54\x00\x50\x00\x0D\x00\x0A\x00\x0D\x00\x0A\x00\x00\x00"
                       "\x00\x00\x00\x00"s,
                       "HTTP\r\n\r\n"},
        WideToAnsiCase{"EuroSign", "\xAC\x20"s, "\x80"},
        WideToAnsiCase{"Unmappable", "\x61\x00\x03\x26\x62\x00"s, "a?b"},
        WideToAnsiCase{"SurrogatePair", "\x3D\xD8\x00\xDE"s, "?"},
        // Base character and combining acute become the precomposed letter code page 936 holds.
        WideToAnsiCase{"ComposesMarks", "\x65\x00\x01\x03"s, "\xA8\xA6"},
        WideToAnsiCase{"MarkWithoutPrecomposedForm", "\x78\x00\x01\x03"s, "x?"},
        // A mark after the NUL unit is not converted, so it cannot change the base before it.
        WideToAnsiCase{"MarkAfterNulUnit", "\x65\x00\x00\x00\x01\x03"s, "e"}),
    [](const testing::TestParamInfo<WideToAnsiCase>& info) { return info.param.name; });

// What WinHTTP is handed comes back unchanged: every character code page 936 holds survives the
// trip through UTF-16.
TEST(CodePageConversionTest, AnsiToWideAndBackRoundTrips) {
  const Text text("GET \xBD\xE2\xCE\xF6\x80 \xA1\xA1\x81\x40\xFE\x4F");
  EXPECT_EQ(WideToAnsi(AnsiToWide(text)).View(), text.View());
  EXPECT_EQ(WideToAnsi(AnsiToWide(text, /*dropTerminator=*/true)).View(), text.View());
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::string gbk;
};

void PrintTo(const Utf8Case& c, std::ostream* os) {
  *os << c.name;
}

class Utf8RoundTripTest : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8RoundTripTest, ConvertsBothWays) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(TextFromUtf8(c.utf8).View(), c.gbk);
  EXPECT_EQ(TextToUtf8(Text(c.gbk)), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    CodePage, Utf8RoundTripTest,
    testing::Values(Utf8Case{"Empty", "", ""}, Utf8Case{"Ascii", "abc", "abc"},
                    Utf8Case{"Chinese", "\xE8\xA7\xA3\xE6\x9E\x90", "\xBD\xE2\xCE\xF6"},
                    Utf8Case{"EuroSign", "\xE2\x82\xAC", "\x80"},
                    Utf8Case{"IdeographicSpace", "\xE3\x80\x80", "\xA1\xA1"},
                    Utf8Case{"Mixed", "\x6F\x6B\xEF\xBC\x9A\xE6\x88\x90",
                             "\x6F\x6B\xA3\xBA\xB3\xC9"}),
    [](const testing::TestParamInfo<Utf8Case>& info) { return info.param.name; });

// None of the conversions fails: what one side cannot hold becomes "?" or U+FFFD.
TEST(CodePageConversionTest, Utf8ConversionsNeverFail) {
  EXPECT_EQ(TextFromUtf8("\x61\xFF\x62").View(), "a?b");
  EXPECT_EQ(TextFromUtf8("\x61\xE8\xA7").View(), "a?");
  EXPECT_EQ(TextFromUtf8("\xE2\x98\x83\xF0\x9F\x98\x80").View(), "??");
  // A NUL in the input ends the text, as every Text does.
  EXPECT_EQ(TextFromUtf8("\x61\x00\x62"s).View(), "a");
  // A two-byte character cut in half cannot be spelled in UTF-8: its lead byte becomes U+FFFD.
  EXPECT_EQ(TextToUtf8(Text("\x61\x81")), "\x61\xEF\xBF\xBD");
}

const Text& ResolveButtonCaption() {
  return "解析"_gbk;
}

TEST(CodePageConversionTest, GbkLiteral) {
  EXPECT_EQ("解析"_gbk.View(), "\xBD\xE2\xCE\xF6");
  EXPECT_EQ("图片格式"_gbk.View(), "\xCD\xBC\xC6\xAC\xB8\xF1\xCA\xBD");
  EXPECT_EQ("注：例如"_gbk.View(), "\xD7\xA2\xA3\xBA\xC0\xFD\xC8\xE7");
  EXPECT_TRUE(""_gbk.Empty());
  EXPECT_EQ("☃"_gbk.View(), "?");
  // Converted once and shared: every use of one literal is the same object, other literals are
  // other objects.
  EXPECT_EQ(&ResolveButtonCaption(), &"解析"_gbk);
  EXPECT_EQ(&ResolveButtonCaption(), &ResolveButtonCaption());
  EXPECT_NE(&ResolveButtonCaption(), &"图片格式"_gbk);
}

}  // namespace
}  // namespace vantorel
