#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>

#include "http/request_headers.h"
#include "text/code_page_conversion.h"
#include "text/text.h"

namespace vantorel {
namespace {

const std::string kUserAgent =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)";
const std::string kAccept = "Accept: text/html, application/xhtml+xml, */*";
const std::string kEncoding = "Accept-Encoding: gbk, GB2312";
const std::string kLanguage = "Accept-Language: zh-cn";
const std::string kContentType = "Content-Type: application/x-www-form-urlencoded";
const std::string kCache = "Cache-Control: no-cache";

// Lines joined by CR LF, without one after the last: a normalised block.
std::string Lines(std::initializer_list<std::string> lines) {
  std::string block;
  for (const std::string& line : lines) {
    if (!block.empty()) block += "\r\n";
    block += line;
  }
  return block;
}

// Every line followed by CR LF: a block as assembled before normalisation.
std::string EndedLines(std::initializer_list<std::string> lines) {
  std::string block;
  for (const std::string& line : lines) block += line + "\r\n";
  return block;
}

struct AssembleCase {
  const char* name;
  std::string extraHeaders;
  std::int32_t method;
  std::string submittedCookies;
  bool addDefaultHeaders;
  bool normalizeNames;
  std::string block;
};

void PrintTo(const AssembleCase& c, std::ostream* os) {
  *os << c.name;
}

class AssembleTest : public testing::TestWithParam<AssembleCase> {};

TEST_P(AssembleTest, BuildsTheBlock) {
  const AssembleCase& c = GetParam();
  const Text block =
      AssembleRequestHeaders(Text(c.extraHeaders), c.method, Text(c.submittedCookies),
                             c.addDefaultHeaders, c.normalizeNames);
  EXPECT_EQ(block.View(), c.block);
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, AssembleTest,
    testing::Values(
        AssembleCase{"Defaults", "", 0, "", true, true,
                     Lines({kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        // Content-Type goes with method index 1 only, between Accept-Language and Cache-Control.
        AssembleCase{"Post", "", 1, "", true, true,
                     Lines({kUserAgent, kAccept, kEncoding, kLanguage, kContentType, kCache})},
        AssembleCase{"HeadHasNoContentType", "", 2, "", true, true,
                     Lines({kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        AssembleCase{"DefaultsUnnormalised", "", 0, "", true, false,
                     EndedLines({kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        AssembleCase{"Nothing", "", 0, "", false, true, ""},
        // A caller's line of any case suppresses the default and is sent with capitals.
        AssembleCase{"CallerUserAgent", "user-agent: X", 0, "", true, true,
                     Lines({"User-Agent: X", kAccept, kEncoding, kLanguage, kCache})},
        // Without the blank after the colon the marker is not there: both lines are sent.
        AssembleCase{"CallerUserAgentWithoutBlank", "User-Agent:x", 0, "", true, true,
                     Lines({"User-Agent:x", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        // Content-Type's marker has no blank, so this one does suppress the default.
        AssembleCase{"CallerContentTypeWithoutBlank", "content-type:x", 1, "", true, true,
                     Lines({"Content-Type:x", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        // A marker anywhere in the block counts, inside a value too.
        AssembleCase{"MarkerInsideValue", "Referer: http://r.example/accept: ", 0, "", true, true,
                     Lines({"Referer: http://r.example/accept: ", kUserAgent, kEncoding, kLanguage,
                            kCache})},
        AssembleCase{"CallerLinesWithoutColonDropped",
                     "garbage\r\nx-requested-with: XMLHttpRequest\r\n", 0, "", false, true,
                     "X-Requested-With: XMLHttpRequest"},
        // Unnormalised, the caller's trailing line break leaves an empty line in the block.
        AssembleCase{
            "UnnormalisedKeepsEmptyLine", "x-a: 1\r\n", 0, "", true, false,
            "x-a: 1\r\n\r\n" + EndedLines({kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        AssembleCase{"UnnormalisedCookieAfterEmptyLine", "x-a: 1", 0, "a=1", false, false,
                     "x-a: 1\r\n\r\nCookie: a=1\r\n"},
        AssembleCase{"KeepAliveRemoved", "Connection: keep-alive", 0, "", true, true,
                     Lines({kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        AssembleCase{"KeepAliveRemovedBeforeCallerLine", "Connection: keep-alive\r\nX-B: 2", 0, "",
                     false, true, "X-B: 2"},
        // As the last line of a normalised block no line break follows it, so it stays.
        AssembleCase{"KeepAliveLastLineStays", "X-B: 2\r\nConnection: keep-alive", 0, "", false,
                     true, "X-B: 2\r\nConnection: keep-alive"},
        AssembleCase{
            "KeepAliveCapitalsStay", "Connection: Keep-Alive", 0, "", true, true,
            Lines({"Connection: Keep-Alive", kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        // Only the exact spelling goes, even where another one would match without case.
        AssembleCase{"KeepAliveRemovalIsExact", "Connection: keep-alive\r\nCONNECTION: keep-alive",
                     0, "", false, false, "CONNECTION: keep-alive\r\n"},
        AssembleCase{"ConnectionCloseStays", "Connection: close", 0, "", false, false,
                     "Connection: close\r\n"},
        // The search for "Connection" is exact: a lower-case name goes only once normalised.
        AssembleCase{"LowerCaseKeepAliveNormalised", "connection: keep-alive", 0, "", true, true,
                     Lines({kUserAgent, kAccept, kEncoding, kLanguage, kCache})},
        AssembleCase{"LowerCaseKeepAliveUnnormalised", "connection: keep-alive", 0, "", false,
                     false, "connection: keep-alive\r\n"},
        AssembleCase{"Cookies", "", 0, "a=1; b=2", true, true,
                     Lines({kUserAgent, kAccept, kEncoding, kLanguage, kCache}) +
                         "\r\nCookie: a=1; b=2\r\n"},
        AssembleCase{"CookiesAlreadyALine", "", 0, "cookie: a=1", false, true,
                     "\r\ncookie: a=1\r\n"},
        AssembleCase{"CookiesAlone", "", 0, "a=1", false, true, "\r\nCookie: a=1\r\n"},
        // A "Cookie:" already in the block, a Set-Cookie line included, keeps them out.
        AssembleCase{"CallerCookieWins", "cookie: z=9", 0, "a=1", false, true, "Cookie: z=9"},
        AssembleCase{"SetCookieLineKeepsCookiesOut", "Set-Cookie: z=9", 0, "a=1", false, true,
                     "Set-Cookie: z=9"},
        // Items holding a control character are dropped, so no cookie text makes a second line.
        AssembleCase{"CookieItemWithLineBreakDropped", "", 0, "a=1\r\nX-Evil: 1; b=2", false, false,
                     "\r\nCookie: b=2\r\n"},
        AssembleCase{"CookieItemsWithControlsAllDropped", "", 0, "a=\x01; b=\t2", false, true, ""},
        AssembleCase{"CookieLineWithLoneCrDropped", "", 0, "Cookie: a=1\rX-Evil: 1", false, true,
                     ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A "-" that is the second byte of a two-byte character separates nothing, so the byte after it
// keeps its case; a "-" that starts a character does separate.
TEST(NormalizeHeaderNamesTest, OnlyHyphensThatStartACharacterSeparateParts) {
  EXPECT_EQ(NormalizeHeaderNames(Text("\x81-ab-cd: v")).View(), "\x81-ab-Cd: v");
}

struct NormalizeCase {
  const char* name;
  const char* block;  // UTF-8; Chinese goes in as GBK
  const char* normalized;
};

void PrintTo(const NormalizeCase& c, std::ostream* os) {
  *os << c.name;
}

class NormalizeTest : public testing::TestWithParam<NormalizeCase> {};

TEST_P(NormalizeTest, CapitalisesNamesOnly) {
  const NormalizeCase& c = GetParam();
  const Text block = TextFromUtf8(c.block);
  EXPECT_EQ(NormalizeHeaderNames(block).View(), TextFromUtf8(c.normalized).View());
}

INSTANTIATE_TEST_SUITE_P(
    Names, NormalizeTest,
    testing::Values(
        NormalizeCase{"Simple", "content-type: a", "Content-Type: a"},
        NormalizeCase{"ThreeParts", "x-requested-with: b", "X-Requested-With: b"},
        NormalizeCase{"AlreadyCapitals", "CONTENT-TYPE: c", "CONTENT-TYPE: c"},
        NormalizeCase{"ValueKeepsCase", "host: example.COM:8080-x", "Host: example.COM:8080-x"},
        NormalizeCase{"NoBlankAfterColon", "x-y:z-w", "X-Y:z-w"},
        // The line is rebuilt without loss around "-" at the ends and doubled.
        NormalizeCase{"TrailingDash", "x-: v", "X-: v"},
        NormalizeCase{"TrailingDoubleDash", "a--: v", "A--: v"},
        NormalizeCase{"InnerDoubleDash", "x--y: v", "X--Y: v"},
        NormalizeCase{"LeadingDash", "-x: v", "-X: v"}, NormalizeCase{"OnlyDash", "-: v", "-: v"},
        NormalizeCase{"EmptyName", ": v", ": v"},
        NormalizeCase{"DigitFirst", "1st-x: v", "1st-X: v"},
        NormalizeCase{"ChineseName", "中文-name: 值", "中文-Name: 值"},
        // Lines without ":" go, empty ones included, and no line break ends the result.
        NormalizeCase{"DropsLinesWithoutColon", "a: 1\r\n\r\nno colon\r\nb: 2\r\n", "A: 1\r\nB: 2"},
        NormalizeCase{"NothingLeft", "no colon\r\n\r\n", ""}, NormalizeCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CapitalizeFirstTest, UpperCasesAnAsciiLetterAtTheStartOnly) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {{"", ""},   {"a", "A"}, {"abc-d", "Abc-d"}, {"Abc", "Abc"}, {"z", "Z"},
               {"`", "`"}, {"{", "{"}, {"1a", "1a"},       {" a", " a"}};
  for (const auto& c : cases) {
    EXPECT_EQ(CapitalizeFirst(c.text).View(), c.result) << '"' << c.text << '"';
  }
  // The lead byte of a double-byte character is left alone.
  EXPECT_EQ(CapitalizeFirst(TextFromUtf8("中a")).View(), TextFromUtf8("中a").View());
}

}  // namespace
}  // namespace vantorel
