#include <gtest/gtest.h>

#include <compare>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <utility>

#include "text/bytes.h"
#include "text/text.h"
#include "text/text_array.h"

namespace vantorel {
namespace {

using namespace std::literals;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(TextTest, EveryWayOfMakingATextStopsAtTheFirstNul) {
  // A text must read the same as the C string it stands for, so no NUL is ever kept.
  EXPECT_EQ(Text("ab\0cd"sv).View(), "ab");
  EXPECT_EQ(Text("\0ab"sv).Length(), 0);
  EXPECT_EQ(Text("a\xD6\xD0"sv).View(), "a\xD6\xD0");
  EXPECT_EQ(Text::FromString("ab\0cd"s).View(), "ab");
  EXPECT_EQ(Text::FromString("\xD6\xD0"s).View(), "\xD6\xD0");
  // A search the caller began (finding no NUL before `searchFrom`) goes on from where it stopped,
  // and at most to the end.
  EXPECT_EQ(Text::FromString("abc\0d\0e"s, 2).View(), "abc");
  EXPECT_EQ(Text::FromString("abc"s, 99).View(), "abc");
  // A large string cut short early gives back its storage; the text stays what it was.
  std::string large(1 << 20, 'x');
  large[10] = '\0';
  const Text cut = Text::FromString(std::move(large));
  EXPECT_EQ(cut.View(), "xxxxxxxxxx");

  Text appended("ab");
  appended.Append("c\0d"sv);
  EXPECT_EQ(appended.View(), "abc");
  appended.Append("e"sv);
  EXPECT_EQ(appended.View(), "abce");

  const Text text("a\xD6\xD0");
  EXPECT_EQ(text.CStr()[text.Length()], '\0');
}

TEST(TextTest, MissingTextIsTheEmptyText) {
  const Text fromNull(static_cast<const char*>(nullptr));
  EXPECT_TRUE(fromNull.Empty());
  EXPECT_EQ(fromNull, Text(""));
  EXPECT_EQ(fromNull, Text());
  EXPECT_EQ(CompareText(fromNull, ""), 0);
  EXPECT_STREQ(fromNull.CStr(), "");
}

TEST(CompareTextTest, OrdersByUnsignedBytesThenByLength) {
  struct Case {
    std::string_view a;
    std::string_view b;
    int expected;
  };
  const Case cases[] = {
      {"a", "b", -1},
      {"b", "a", 1},
      {"abc", "abc", 0},
      {"", "", 0},
      // A text that is the start of another is the smaller one.
      {"ab", "abc", -1},
      {"abc", "ab", 1},
      {"", "a", -1},
      {"a", "", 1},
      // Bytes compare as unsigned values: a lead byte sorts after every ASCII byte.
      {"\x80", "a", 1},
      {"\xD6\xD0", "\x7F", 1},
      {"\x01", "\xFF", -1},
      {"\xB0\xA1", "\xB0\xA2", -1},
      // No case folding.
      {"A", "a", -1},
      {"a", "A", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << testing::PrintToString(c.a) << " vs " << testing::PrintToString(c.b));
    const Text a(c.a);
    const Text b(c.b);
    EXPECT_EQ(CompareText(a, b), c.expected);
    // Equality and the ordering operators agree with CompareText.
    EXPECT_EQ(a <=> b, CompareText(a, b) <=> 0);
    EXPECT_EQ(a == b, c.expected == 0);
  }
}

TEST(JoinTextsTest, JoinsPartsInOrderEachUpToItsFirstNul) {
  EXPECT_EQ(JoinTexts(Text("ab"), Text("c"), Text("\xD6\xD0")).View(), "abc\xD6\xD0");
  EXPECT_EQ(JoinTexts(Text(), Text("a"), Text()).View(), "a");
  EXPECT_TRUE(JoinTexts(Text(), Text()).Empty());
  // Plain byte views count up to their first NUL; what follows in the same part is dropped, the
  // next part is not.
  EXPECT_EQ(JoinTexts("x\0y"sv, "z"sv, "\0w"sv, "v"sv).View(), "xzv");
  // Parts are joined as bytes: a lead byte ending one part and the second byte starting the next
  // come out as one character, nothing dropped or added between them.
  EXPECT_EQ(JoinTexts(Text("a\xD6"), Text("\xD0")).View(), "a\xD6\xD0");
}

TEST(JoinBytesTest, JoinsEveryByteAndSkipsEmptyParts) {
  const Bytes joined =
      JoinBytes(Bytes::FromView("a\0"sv), Bytes(), Bytes::FromView("\0b"sv), Bytes());
  EXPECT_EQ(joined.View(), "a\0\0b"sv);
  EXPECT_EQ(joined.Size(), 4);

  const Bytes none = JoinBytes(Bytes(), Bytes());
  EXPECT_TRUE(none.Empty());
  EXPECT_EQ(none, Bytes());
}

TEST(CompareBytesTest, ComparesTheFirstCountBytesWithoutReadingPastEitherBuffer) {
  struct Case {
    const char* what;
    std::string_view a;
    std::string_view b;
    std::int64_t count;
    int expected;
  };
  const Case cases[] = {
      {"equal", "abc"sv, "abc"sv, 3, 0},
      {"first difference decides", "abd"sv, "abc"sv, 3, 1},
      {"difference beyond the count", "abX"sv, "abY"sv, 2, 0},
      {"count 0", "a"sv, "b"sv, 0, 0},
      {"negative count", "a"sv, "b"sv, -1, 0},
      {"smallest count", "a"sv, "b"sv, kMin, 0},
      {"unsigned bytes", "\x80"sv, "\x7F"sv, 1, 1},
      {"unsigned bytes, other way", "\x01"sv, "\xFF"sv, 1, -1},
      {"NUL bytes are compared", "a\0b"sv, "a\0c"sv, 3, -1},
      {"NUL is smallest", "\0"sv, "\x01"sv, 1, -1},
      // Past the end of a buffer: equal as far as both go, then the shorter one is smaller.
      {"count past both, equal", "ab"sv, "ab"sv, 10, 0},
      {"count past the shorter", "ab"sv, "abc"sv, 10, -1},
      {"count past the shorter, other way", "abc"sv, "ab"sv, 10, 1},
      {"count within the shorter", "ab"sv, "abc"sv, 2, 0},
      {"count reaching only the longer", "ab"sv, "abc"sv, 3, -1},
      {"difference before the shorter ends", "b"sv, "abc"sv, 10, 1},
      {"largest count", "ab"sv, "abc"sv, kMax, -1},
      {"both empty", ""sv, ""sv, 5, 0},
      {"one empty", ""sv, "a"sv, 1, -1},
      {"other empty", "a"sv, ""sv, kMax, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(CompareBytes(Bytes::FromView(c.a), Bytes::FromView(c.b), c.count), c.expected);
  }
}

// Bytes keep their own malloc storage (so that a large body can grow by realloc): copies must be
// deep, moves must leave the source empty, and a buffer filled in place must keep exactly what was
// written and truncated.
TEST(BytesTest, CopiesAreDeepAndMovesLeaveTheSourceEmpty) {
  const Bytes original = Bytes::FromView(std::string_view("a\0b\xff", 4));
  Bytes copy = original;
  EXPECT_EQ(copy, original);
  EXPECT_NE(copy.Data(), original.Data());
  copy.Append(std::string_view("!"));
  EXPECT_EQ(original.View(), std::string_view("a\0b\xff", 4));

  Bytes assigned;
  assigned = original;
  assigned = assigned;  // self-assignment keeps the bytes
  EXPECT_EQ(assigned, original);

  Bytes moved = std::move(copy);
  EXPECT_EQ(moved.View(), std::string_view("a\0b\xff!", 5));
  EXPECT_TRUE(copy.Empty());  // NOLINT(bugprone-use-after-move): the moved-from state is specified
  EXPECT_EQ(copy.Data(), nullptr);
  moved = Bytes();
  EXPECT_TRUE(moved.Empty());
}

TEST(BytesTest, ExtendAndTruncateFillTheBufferInPlace) {
  Bytes bytes;
  std::string expected;
  // Many small steps through several reallocations: every byte written stays where it was put.
  for (int step = 0; step < 5000; ++step) {
    const int count = step % 7;
    std::uint8_t* tail = bytes.Extend(count + 3);
    for (int i = 0; i < count + 3; ++i) tail[i] = static_cast<std::uint8_t>(step + i);
    bytes.Truncate(bytes.Size() - 3);  // keep only `count` of them, as a short read does
    for (int i = 0; i < count; ++i) expected.push_back(static_cast<char>(step + i));
  }
  EXPECT_EQ(bytes.View(), expected);

  const Bytes before = bytes;
  bytes.Truncate(bytes.Size() + 10);  // a larger size changes nothing
  EXPECT_EQ(bytes, before);
  EXPECT_EQ(bytes.Extend(0), bytes.Data() + bytes.Size());
  bytes.Truncate(-1);
  EXPECT_TRUE(bytes.Empty());
  bytes.Reserve(1 << 20);
  bytes.Append(std::string_view("xy"));
  EXPECT_EQ(bytes.View(), "xy");
}

TEST(ElementCountTest, CountsEveryElementOfAnArray) {
  // A missing array and an empty one both have no elements.
  EXPECT_EQ(ElementCount(TextArray()), 0);
  // Empty texts are elements like any other.
  EXPECT_EQ(ElementCount(TextArray{Text("a"), Text(), Text("b")}), 3);
}

}  // namespace
}  // namespace vantorel
