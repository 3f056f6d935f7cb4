#include "http/cookie_merging.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "text/text.h"
#include "text/text_array.h"

namespace vantorel {
namespace {

struct MergeCase {
  const char* name;
  const char* oldCookies;
  const char* newCookies;
  const char* merged;
  const char* normalisedNew;
};

// Failures name the case rather than dumping its bytes.
void PrintTo(const MergeCase& c, std::ostream* os) {
  *os << c.name;
}

class MergeCookiesTest : public testing::TestWithParam<MergeCase> {};

// The result comes back three times: as the return value, in the old-cookies argument, and the
// new-cookies argument holds its own normalised form; the caller relies on all three.
TEST_P(MergeCookiesTest, MergesAndWritesBack) {
  const MergeCase& c = GetParam();
  CookieText oldCookies(c.oldCookies);
  CookieText newCookies(c.newCookies);
  const CookieText merged = MergeCookies(oldCookies, newCookies);
  EXPECT_EQ(merged.View(), c.merged);
  EXPECT_EQ(oldCookies.View(), c.merged);
  EXPECT_EQ(newCookies.View(), c.normalisedNew);
}

INSTANTIATE_TEST_SUITE_P(
    Cookies, MergeCookiesTest,
    testing::Values(
        // The response's cookies come first and replace submitted ones of the same name.
        MergeCase{"ReplacesAndAppends", "a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3; c=4"},
        // A deleted cookie goes, and takes the submitted cookie of its name with it.
        MergeCase{"DeletionDropsOldCookie", "a=1; b=2", "a=deleted", "b=2", "a=deleted"},
        MergeCase{"DeletionDropsEveryOldCookieOfName", "a=1; a=2; b=3", "a=deleted", "b=3",
                  "a=deleted"},
        MergeCase{"DeletedOldCookie", "sid=deleted", "", "", ""},
        MergeCase{"DeletedOldCookieAmongOthers", "a=deleted; b=1", "c=2", "c=2; b=1", "c=2"},
        MergeCase{"DeletionOfUnknownCookie", "a=1", "z=deleted; b=2", "b=2; a=1", "z=deleted; b=2"},
        // Only "=deleted" at the very end marks a deletion, byte for byte.
        MergeCase{"NotDeletionMarks", "", "a=Deleted; b=undeleted; deleted=1",
                  "a=Deleted; b=undeleted; deleted=1", "a=Deleted; b=undeleted; deleted=1"},
        // Of several submitted cookies with one name only the first is kept.
        MergeCase{"FirstOldOfName", "x=1; x=2", "", "x=1", ""},
        // The response's own cookies of one name are all kept when their values differ...
        MergeCase{"NewSameNameDifferentValues", "a=0", "a=1; a=2", "a=1; a=2", "a=1; a=2"},
        // ...and exact duplicates are kept once.
        MergeCase{"ExactDuplicates", "a=1; a=1", "b=2; b=2", "b=2; a=1", "b=2; b=2"},
        MergeCase{"ExactDuplicatesApart", "", "a=1; b=2; a=1", "a=1; b=2", "a=1; b=2; a=1"},
        // A trailing semicolon adds no item; the normalised form ends in "; ".
        MergeCase{"TrailingSemicolons", "a=1;", "b=2;", "b=2; a=1", "b=2; "},
        // A semicolon without a blank does not separate: "a=1;b=2" is one item named "a".
        MergeCase{"SemicolonWithoutBlank", "a=1;b=2", "b=3", "b=3; a=1;b=2", "b=3"},
        MergeCase{"NamesAreCaseSensitive", "A=1", "a=2", "a=2; A=1", "a=2"},
        // Names are trimmed, items are not: "a = 1 " is named "a" and replaced by "a=9".
        MergeCase{"BlanksAroundNames", " a = 1 ; b=2 ", "a=9", "a=9; b=2", "a=9"},
        MergeCase{"BlankStaysInItem", "a=1", "  b=2 ;  ", "b=2 ; a=1", "b=2 ; "},
        MergeCase{"IdeographicSpaceTrimmed", "\xA1\xA1\x61=1;\xA1\xA1", "\xA1\xA1\x62=2",
                  "b=2; a=1", "b=2"},
        // An inner empty item is an item with an empty name and is carried through.
        MergeCase{"EmptyItemCarried", "a=1; ; b=2", "", "a=1; ; b=2", ""},
        MergeCase{"EmptyNameReplaced", "=x; a=1", "=y", "=y; a=1", "=y"},
        MergeCase{"OnlyNew", "", "a=1; b=2", "a=1; b=2", "a=1; b=2"},
        MergeCase{"OnlyOld", "  a=1; b=2;  ", "", "a=1; b=2", ""},
        MergeCase{"BothEmpty", "", "", "", ""},
        MergeCase{"TwoByteCharacters", "\xC3\xFB=\xD6\xD0; a=1", "\xC3\xFB=\xCE\xC4",
                  "\xC3\xFB=\xCE\xC4; a=1", "\xC3\xFB=\xCE\xC4"}),
    [](const testing::TestParamInfo<MergeCase>& info) { return info.param.name; });

// A long cookie jar merges in time linear in its items; a pairwise comparison of names or items
// makes this test take minutes instead of well under a second.
TEST(MergeCookiesTest, ManyCookies) {
  constexpr int kCount = 50000;
  std::string newCookies;
  std::string expected;
  for (int i = 0; i < kCount; ++i) {
    const std::string index = std::to_string(i);
    if (i % 10 == 0) {
      newCookies += "n" + index + "=deleted; ";
    } else {
      newCookies += "n" + index + "=v" + index + "; ";
      expected += "n" + index + "=v" + index + "; ";
    }
  }
  // The response repeats itself: every repeated item is an exact duplicate.
  newCookies += newCookies;
  newCookies.resize(newCookies.size() - 2);
  // Half of the submitted cookies share a name with the response's and are replaced (or
  // deleted); the other half follow in their order.
  std::string oldCookies;
  for (int i = kCount / 2; i < kCount + kCount / 2; ++i) {
    const std::string index = std::to_string(i);
    oldCookies += "n" + index + "=old" + index + "; ";
    if (i >= kCount) expected += "n" + index + "=old" + index + "; ";
  }
  expected.resize(expected.size() - 2);

  CookieText oldText(oldCookies);
  CookieText newText(newCookies);
  const CookieText merged = MergeCookies(oldText, newText);
  EXPECT_EQ(merged.View(), expected);
  EXPECT_EQ(oldText.View(), expected);
  EXPECT_EQ(newText.View(), newCookies);
}

TEST(CookieNameTest, NameBeforeFirstEquals) {
  struct Case {
    const char* item;
    const char* name;
  };
  const Case cases[] = {
      {"a=1", "a"},
      {" a = 1", "a"},
      {"a=b=c", "a"},
      {"Ab=1", "Ab"},
      {"a b=1", "a b"},
      {"a", "a"},
      {"  a  ", "a"},
      {"=x", ""},
      {"", ""},
      {"\xA1\xA1\x61\xA1\xA1=1", "a"},
      // Only blanks are trimmed; a tab is part of the name.
      {"\ta=1", "\ta"},
      {"\xC3\xFB\xD7\xD6=\xD6\xD0", "\xC3\xFB\xD7\xD6"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CookieName(Text(c.item)).View(), c.name) << "item: " << c.item;
  }
}

TEST(CookieNameTest, HasCookieNameComparesNames) {
  const TextArray items = {Text("a=1"), Text(" b =2"), Text("c")};
  EXPECT_TRUE(HasCookieName(items, Text("a")));
  EXPECT_TRUE(HasCookieName(items, Text("b")));
  EXPECT_TRUE(HasCookieName(items, Text("c")));
  EXPECT_FALSE(HasCookieName(items, Text("A")));
  // Whole items and untrimmed names are not names.
  EXPECT_FALSE(HasCookieName(items, Text("a=1")));
  EXPECT_FALSE(HasCookieName(items, Text(" b ")));
  EXPECT_FALSE(HasCookieName(items, Text("")));
  EXPECT_TRUE(HasCookieName({Text("a=1"), Text("=x")}, Text("")));
  EXPECT_TRUE(HasCookieName({Text("")}, Text("")));
  EXPECT_FALSE(HasCookieName({}, Text("")));
}

TEST(CookieNameTest, IndexOfItemCountsFromOne) {
  const TextArray items = {Text("a=1"), Text(""), Text("b=2"), Text("a=1")};
  EXPECT_EQ(IndexOfItem(items, Text("a=1")), 1);
  EXPECT_EQ(IndexOfItem(items, Text("")), 2);
  EXPECT_EQ(IndexOfItem(items, Text("b=2")), 3);
  // Items compare whole and byte for byte: no trimming, no case folding, no name match.
  EXPECT_EQ(IndexOfItem(items, Text("a")), -1);
  EXPECT_EQ(IndexOfItem(items, Text(" a=1")), -1);
  EXPECT_EQ(IndexOfItem(items, Text("A=1")), -1);
  EXPECT_EQ(IndexOfItem({}, Text("")), -1);
}

TEST(CookieNameTest, RemoveDuplicateItems) {
  struct Case {
    const char* text;
    const char* separator;
    const char* expected;
  };
  const Case cases[] = {
      {"a; b; a; c; b", "; ", "a; b; c"},
      {"a; A; a", "; ", "a; A"},
      {"x", "; ", "x"},
      {"", "; ", ""},
      // A trailing separator adds no item, and the result has none.
      {"a; b; a; ", "; ", "a; b"},
      // The empty item is an item like any other: kept once, where it first stood.
      {"a; ; b; ; a", "; ", "a; ; b"},
      {"; a; ", "; ", "; a"},
      // An empty separator leaves the text as one item.
      {"a,a", "", "a,a"},
      {"\xD6\xD0|\xCE\xC4|\xD6\xD0", "|", "\xD6\xD0|\xCE\xC4"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RemoveDuplicateItems(Text(c.text), Text(c.separator)).View(), c.expected)
        << "text: " << c.text << ", separator: " << c.separator;
  }
}

}  // namespace
}  // namespace vantorel
