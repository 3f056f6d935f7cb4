#include "text/marker_extraction.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "tests/text/large_text.h"
#include "text/code_page_conversion.h"
#include "text/text.h"

namespace vantorel {
namespace {

using literals::operator""_gbk;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

using test_support::kFiller;
using test_support::kPieces;
using test_support::Repeat;

TEST(GetHeaderValueTest, TakesTheValueOfTheFirstLineBeginningWithTheName) {
  struct Case {
    const char* what;
    const char* block;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {"later line", "Host: x\r\nConnection: keep-alive\r\n", "Connection", "keep-alive"},
      {"first line", "Connection: close\r\nHost: x\r\n", "Connection", "close"},
      {"block without final CR LF", "Host: x\r\nConnection: close", "Connection", "close"},
      {"no blank after the colon", "Host: x\r\nConnection:keep-alive\r\n", "Connection", ""},
      {"names are case-sensitive", "Host: x\r\nconnection: close\r\n", "Connection", ""},
      {"values are not trimmed", "Connection: close  \r\n", "Connection", "close  "},
      {"value holding a colon and blank", "X-Note: a: b\r\n", "X-Note", "a: b"},
      {"name absent", "Host: x\r\nAccept: */*\r\n", "Connection", ""},
      {"empty block", "", "Connection", ""},
      // The first line that begins with the name decides even when it gives nothing.
      {"first line decides", "Connection:x\r\nConnection: y\r\n", "Connection", ""},
      {"empty value decides", "Connection: \r\nConnection: close\r\n", "Connection", ""},
      // The name is matched as the beginning of the line, so a longer header name counts.
      {"longer name first", "Connection-Extra: a\r\nConnection: b\r\n", "Connection", ""},
      {"longer name after", "Connection: b\r\nConnection-Extra: a\r\n", "Connection", "b"},
      // Only CR LF ends a line: after a lone LF the header is part of the line before.
      {"lone LF ends no line", "Host: x\nConnection: y\r\n", "Connection", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetHeaderValue(c.block, c.name).View(), c.expected);
  }
}

TEST(GetHeaderValueTest, LargeBlocksWithTheNameOnTheLastLine) {
  const Text block(Repeat("X-Filler: " + std::string(52, 'v') + "\r\n", kPieces) +
                   "Connection: close\r\n");
  EXPECT_EQ(GetHeaderValue(block, "Connection").View(), "close");
}

struct MarkerCase {
  const char* what;
  const char* text;
  const char* marker;
  std::int64_t start;
  bool ignoreCase;
  const char* expected;
};

TEST(TextRightOfTest, TakesTheTextAfterTheChosenOccurrence) {
  const MarkerCase cases[] = {
      {"last occurrence", "a:b:c", ":", 0, false, "c"},
      // With start 0 an occurrence that ends with the final byte is passed over.
      {"occurrence ending the text passed over", "k: v: ", ": ", 0, false, "v: "},
      {"trailing marker passed over", "a:b:", ":", 0, false, "b:"},
      {"only occurrence ends the text", "a:", ":", 0, false, ""},
      // start > 0 moves the limit back from the end.
      {"start 1", "a:b:c", ":", 1, false, "b:c"},
      {"start 2", "a:b:c", ":", 2, false, "b:c"},
      {"start 3 leaves no occurrence", "a:b:c", ":", 3, false, ""},
      {"largest start", "a:b:c", ":", kMax, false, ""},
      // start < 0 searches forwards from position -start.
      {"start -1 takes the first", "a:b:c", ":", -1, false, "b:c"},
      {"start -2", "a:b:c", ":", -2, false, "b:c"},
      {"start -3 takes the second", "a:b:c", ":", -3, false, "c"},
      {"start -5 finds nothing", "a:b:c", ":", -5, false, ""},
      {"start -1, marker ends the text", "a:", ":", -1, false, ""},
      {"smallest start", "a:b:c", ":", kMin, false, ""},
      {"marker absent", "abc", "x", 0, false, ""},
      {"empty text", "", ":", 0, false, ""},
      {"empty marker", "abc", "", 0, false, "abc"},
      {"empty marker forwards", "abc", "", -1, false, "abc"},
      // 81 3A is one character; only the later ':' is a marker.
      {"second byte is no marker", "\x81:x:y", ":", -1, false, "y"},
      {"second byte only", "\x81:x", ":", 0, false, ""},
      {"ignore case", "keyXvalue", "x", 0, true, "value"},
      {"exact case", "keyXvalue", "x", 0, false, ""},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TextRightOf(c.text, c.marker, c.start, c.ignoreCase).View(), c.expected);
  }
  EXPECT_EQ(TextRightOf("名字：张三"_gbk, "："_gbk).View(), "张三"_gbk.View());
}

TEST(TextRightOfTest, LargeTextsWithManyOccurrences) {
  const Text text(Repeat("k=" + kFiller, kPieces) + "k=end");
  EXPECT_EQ(TextRightOf(text, "k=").View(), "end");
  EXPECT_EQ(TextRightOf(text, "K=", 0, true).View(), "end");
  EXPECT_EQ(TextRightOf(text, "k=", -1).Length(), text.Length() - 2);
  // A forward search from the position of the final "k=" itself.
  EXPECT_EQ(TextRightOf(text, "k=", -(text.Length() - 4)).View(), "end");
}

TEST(TextLeftOfTest, TakesTheTextBeforeTheChosenOccurrence) {
  const MarkerCase cases[] = {
      {"first occurrence", "a:b:c", ":", 0, false, "a"},
      // start >= 0 searches forwards from that position.
      {"start 1", "a:b:c", ":", 1, false, "a"},
      {"start on the first", "a:b:c", ":", 2, false, "a"},
      {"start past the first", "a:b:c", ":", 3, false, "a:b"},
      {"start past the last", "a:b:c", ":", 5, false, ""},
      {"largest start", "a:b:c", ":", kMax, false, ""},
      // start < 0 searches from the end: -1 up to the byte before the last, -n further back.
      {"start -1", "a:b:c", ":", -1, false, "a:b"},
      {"start -1 passes over a trailing marker", "a:b:", ":", -1, false, "a"},
      {"start -2", "a:b:c", ":", -2, false, "a"},
      {"start -3", "a:b:c", ":", -3, false, ""},
      {"start -4", "a:b:c", ":", -4, false, ""},
      {"smallest start", "a:b:c", ":", kMin, false, ""},
      {"marker at the start", ":a", ":", 0, false, ""},
      {"marker absent", "abc", "x", 0, false, ""},
      {"empty text", "", ":", 0, false, ""},
      {"empty marker", "abc", "", 0, false, ""},
      {"second byte is no marker", "\x81:a:b", ":", 0, false, "\x81:a"},
      {"ignore case", "keyXvalue", "x", 0, true, "key"},
      {"exact case", "keyXvalue", "x", 0, false, ""},
  };
  for (const MarkerCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TextLeftOf(c.text, c.marker, c.start, c.ignoreCase).View(), c.expected);
  }
  EXPECT_EQ(TextLeftOf("名字：张三"_gbk, "："_gbk).View(), "名字"_gbk.View());
}

TEST(TextLeftOfTest, LargeTextsWithManyOccurrences) {
  const Text text(Repeat(kFiller + "a:", kPieces));
  EXPECT_EQ(TextLeftOf(text, ":").View(), kFiller + "a");
  // -1 passes over the ':' that ends the text and takes the one a piece earlier.
  EXPECT_EQ(TextLeftOf(text, ":", -1).Length(), text.Length() - 65);
  EXPECT_EQ(TextLeftOf(text, "A:", -1, true).Length(), text.Length() - 66);
  EXPECT_EQ(TextLeftOf(Text(Repeat("a", 1 << 21) + ":"), ":").Length(), 1 << 21);
}

TEST(TextBetweenTest, TakesTheBytesBetweenTheMarkers) {
  struct Case {
    const char* what;
    const char* text;
    const char* left;
    const char* right;
    std::int64_t start;
    bool ignoreCase;
    const char* expected;
  };
  const Case cases[] = {
      {"first pair", "ab[cd]ef[gh]", "[", "]", 0, false, "cd"},
      {"no right marker after the left", "ab[cd", "[", "]", 0, false, ""},
      {"right marker only before the left", "ab]cd[ef", "[", "]", 0, false, ""},
      {"markers next to each other", "ab[]", "[", "]", 0, false, ""},
      {"left marker ends the text", "ab[", "[", "]", 0, false, ""},
      {"left marker absent", "abcd]", "[", "]", 0, false, ""},
      {"same marker on both sides", "x|y|z", "|", "|", 0, false, "y"},
      {"longer markers", "<b>x</b>", "<b>", "</b>", 0, false, "x"},
      {"empty right marker", "a[b]", "[", "", 0, false, ""},
      {"empty left marker", "ab]cd]", "", "]", 0, false, "ab"},
      {"both markers empty", "abc", "", "", 0, false, ""},
      {"empty text", "", "[", "]", 0, false, ""},
      // The start applies to the left marker.
      {"start 0", "[a][b]", "[", "]", 0, false, "a"},
      {"start 1", "[a][b]", "[", "]", 1, false, "a"},
      {"start past the first left", "[a][b]", "[", "]", 2, false, "b"},
      {"start on the second left", "[a][b]", "[", "]", 4, false, "b"},
      {"start past every left", "[a][b]", "[", "]", 5, false, ""},
      {"negative start", "[a][b]", "[", "]", -7, false, "a"},
      {"smallest start", "[a][b]", "[", "]", kMin, false, "a"},
      {"largest start", "[a][b]", "[", "]", kMax, false, ""},
      {"ignore case", "<B>x</b>", "<b>", "</B>", 0, true, "x"},
      {"exact case", "<B>x</b>", "<b>", "</B>", 0, false, ""},
      // 81 5B is one character, so only the second '[' is a left marker.
      {"left marker on a second byte", "\x81[[a]", "[", "]", 0, false, "a"},
      // The right search begins right after the left marker, and from there B0 5D pairs up.
      {"right marker on a second byte", "[\xB0]x]", "[", "]", 0, false, "\xB0]x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TextBetween(c.text, c.left, c.right, c.start, c.ignoreCase).View(), c.expected);
  }
  EXPECT_EQ(TextBetween("名字：张三；年龄：三十"_gbk, "："_gbk, "；"_gbk).View(),
            "张三"_gbk.View());
}

TEST(TextBetweenTest, QuoteWordInMarkersStandsForADoubleQuote) {
  const Text& quote = "#引号"_gbk;
  ASSERT_EQ(quote.View(), "#\xD2\xFD\xBA\xC5");
  const Text reply(R"({"code":1,"url":"http://x/y.jpg","msg":"ok"})");

  // A reply of the resolver service, cut with markers written either way.
  EXPECT_EQ(TextBetween(reply, JoinTexts("url", quote, ":", quote), quote).View(),
            "http://x/y.jpg");
  EXPECT_EQ(TextBetween(reply, R"(url":")", R"(")").View(), "http://x/y.jpg");
  EXPECT_EQ(TextBetween(reply, JoinTexts("msg\":", quote), quote).View(), "ok");
  EXPECT_EQ(
      TextBetween(Text(R"({"msg":"busy"})"), JoinTexts("url", quote, ":", quote), quote).View(),
      "");
  // Every quote word of a marker is replaced.
  EXPECT_EQ(TextBetween(Text(R"("a":"1","b":"2")"), JoinTexts(quote, ":", quote),
                        JoinTexts(quote, ",", quote))
                .View(),
            "1");
  EXPECT_EQ(TextBetween(Text(R"({"URL":"v"})"), JoinTexts("url", quote, ":", quote), quote, 0, true)
                .View(),
            "v");
  // Only the markers are rewritten, never the text: its own quote word is no quote.
  EXPECT_EQ(TextBetween(JoinTexts("a", quote, "b\"c\""), quote, quote).View(), "c");
}

TEST(TextBetweenTest, LargeTexts) {
  // A million candidate starts for the left marker before the real one.
  EXPECT_EQ(TextBetween(Text(Repeat("<a", 1 << 20) + "<b>v</b>"), "<b>", "</b>").View(), "v");
  EXPECT_EQ(TextBetween(Text(Repeat("<A", 1 << 20) + "<B>v</B>"), "<b>", "</b>", 0, true).View(),
            "v");
  // A long value between the markers, with decoys for the right marker.
  const std::string value = Repeat("</", 1 << 20);
  EXPECT_EQ(TextBetween(Text("<b>" + value + "</b>"), "<b>", "</b>").View(), value);
}

}  // namespace
}  // namespace vantorel
