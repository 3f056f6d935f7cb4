/*
 * Tests RegexObject, which compiles a pattern against a subject text through the "VBScript.RegExp"
 * automation object and then answers for that one search: match count, match and capture texts,
 * their byte positions in the subject, and replacements. Each Create sets the switches, runs the
 * search and replaces whatever an earlier Create left behind. Subjects with two-byte GBK
 * characters show that positions are counted in bytes of the subject. RecordingRegExp is installed
 * through ScopedAutomationClass to check the order of writes to the object and that every release
 * happens while RegexObject's apartment is still entered.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_dispatch.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/builtin/regexp_automation.h"
#include "text/code_page_conversion.h"
#include "text/regex_object.h"
#include "text/text.h"

namespace vantorel {
namespace {

using literals::operator""_gbk;

// The charset declaration pattern of the page-access routine.
constexpr const char* kCharsetPattern = "<meta.+?charset=[^\\w]?([-\\w]+)";

// Every head holds at most one charset declaration, so the count is 1 when a charset is expected
// and 0 otherwise.
TEST(RegexObjectTest, FindsTheCharsetAsThePageAccessRoutineAsks) {
  struct Case {
    const char* what;
    Text head;
    Text charset;
  };
  const Case cases[] = {
      {"upper-case META and CHARSET",
       "<HTML><HEAD>\r\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">",
       "UTF-8"},
      {"http-equiv form",
       "<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />",
       "gb2312"},
      {"double quote before the value, two-byte title first",
       JoinTexts("<head><title>", "素材下载"_gbk, "</title><meta charset=\"utf-8\">"), "utf-8"},
      {"HTML5 form", "<!DOCTYPE html>\n<html>\n<meta charset=\"big5\">", "big5"},
      {"no declaration", "<html><head><title>x</title></head>", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh object per case keeps one case's search from leaking into the next.
    RegexObject regex;
    // Create succeeds even for the head with no declaration: finding nothing is not a failure.
    ASSERT_TRUE(regex.Create(kCharsetPattern, c.head));
    EXPECT_EQ(regex.GetSubMatchText(1, 1), c.charset);
    EXPECT_EQ(regex.GetMatchCount(), c.charset.Empty() ? 0 : 1);
  }
}

// The defaults are case-insensitive, multiline and global; each positional argument turns one of
// them off, and the second search of each pair shows the opposite result.
TEST(RegexObjectTest, DefaultSwitchesAndTheirOpposites) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("meta", "<META>"));
  EXPECT_EQ(regex.GetMatchCount(), 1);
  ASSERT_TRUE(regex.Create("meta", "<META>", /*caseSensitive=*/true));
  EXPECT_EQ(regex.GetMatchCount(), 0);

  ASSERT_TRUE(regex.Create("^b", "a\nb"));
  EXPECT_EQ(regex.GetMatchCount(), 1);
  ASSERT_TRUE(regex.Create("^b", "a\nb", false, /*multiline=*/false));
  EXPECT_EQ(regex.GetMatchCount(), 0);

  ASSERT_TRUE(regex.Create("a", "aa"));
  EXPECT_EQ(regex.GetMatchCount(), 2);
  ASSERT_TRUE(regex.Create("a", "aa", false, true, /*global=*/false));
  EXPECT_EQ(regex.GetMatchCount(), 1);
}

// With the placeholder switch on, each placeholder in the pattern becomes a double quote before
// compiling, and GetPattern reports the rewritten pattern.
TEST(RegexObjectTest, QuotePlaceholderStandsForADoubleQuote) {
  const Text pattern = JoinTexts("charset=", "#引号"_gbk, "([-\\w]+)", "#引号"_gbk);
  RegexObject regex;
  ASSERT_TRUE(regex.Create(pattern, "charset=\"gbk\"", false, true, true,
                           /*quotePlaceholder=*/true));
  EXPECT_EQ(regex.GetPattern(), "charset=\"([-\\w]+)\"");
  EXPECT_EQ(regex.GetSubMatchText(1, 1), "gbk");

  // Left alone, the placeholder is matched as it is written.
  ASSERT_TRUE(regex.Create(pattern, "charset=\"gbk\""));
  EXPECT_EQ(regex.GetPattern(), pattern);
  EXPECT_EQ(regex.GetMatchCount(), 0);
  ASSERT_TRUE(regex.Create(pattern, JoinTexts("charset=", "#引号"_gbk, "gbk", "#引号"_gbk)));
  EXPECT_EQ(regex.GetSubMatchText(1, 1), "gbk");
}

TEST(RegexObjectTest, PositionsAreByteOffsetsInTheSubject) {
  struct Case {
    const char* what;
    Text pattern;
    Text subject;
    std::int32_t matchIndex;
    // Positions are zero-based byte offsets; "aa" gives 1 for the second match.
    std::int32_t subMatchIndex;  // 0 for the match itself
    Text text;
    std::int32_t position;
  };
  const Case cases[] = {
      {"second of two matches", "a", "aa", 2, 0, "a", 1},
      // FirstIndex is 3 here; the byte offset is 5.
      {"two-byte characters before the match", "b", "中文ab"_gbk, 1, 0, "b", 5},
      // Searching from byte FirstIndex (4) would find the first "a" at 6.
      {"the match's own offset, not an earlier equal text", "a", "中中中aa"_gbk, 2, 0, "a", 7},
      {"found again ignoring case", "B", "中ab"_gbk, 1, 0, "b", 3},
      {"a capture", "x(\\d)", "中x1"_gbk, 1, 1, "1", 3},
      {"a match number outside the collection", "a", "aa", 3, 0, "", 0},
      {"nothing to find in an empty subject", "a", "", 1, 0, "", -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RegexObject regex;
    ASSERT_TRUE(regex.Create(c.pattern, c.subject));
    // Preset to 99 so that each case shows the call writes the position: 0 for a match number
    // outside the collection, -2 for an empty subject.
    std::int32_t position = 99;
    const Text text = c.subMatchIndex == 0
                          ? regex.GetMatchText(c.matchIndex, &position)
                          : regex.GetSubMatchText(c.matchIndex, c.subMatchIndex, &position);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(position, c.position);
  }
}

// Match and capture numbers start at 1; "y xy" has two matches, and in the first of them group 1
// took no part.
TEST(RegexObjectTest, CapturesAndTheirCount) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(x)?(y)", "y xy"));
  EXPECT_EQ(regex.GetSubMatchCount(), 2);
  EXPECT_EQ(regex.GetSubMatchText(1, 1), "");  // took no part
  EXPECT_EQ(regex.GetSubMatchText(1, 2), "y");
  EXPECT_EQ(regex.GetSubMatchText(2, 1), "x");
  // A capture number past the group count gives empty text, just as match number 0 does.
  EXPECT_EQ(regex.GetSubMatchText(2, 3), "");
  EXPECT_EQ(regex.GetSubMatchText(0, 1), "");
  EXPECT_EQ(regex.GetMatchText(2), "xy");
  // Numbers at the ends of the 32-bit range are refused, not overflowed.
  EXPECT_EQ(regex.GetMatchText(INT32_MIN), "");
  EXPECT_EQ(regex.GetSubMatchText(1, INT32_MIN), "");
}

// Without an argument the replacement is empty, so matches are removed. "$1" inserts capture 1 and
// "$$" a single dollar sign. With global off only the first match is replaced.
TEST(RegexObjectTest, ReplaceMatchesFollowsTheGlobalSwitch) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(文)"_gbk, "中文中文"_gbk));
  EXPECT_EQ(regex.ReplaceMatches("[$1]"), "中[文]中[文]"_gbk);
  EXPECT_EQ(regex.ReplaceMatches(), "中中"_gbk);
  ASSERT_TRUE(regex.Create("(文)"_gbk, "中文中文"_gbk, false, true, /*global=*/false));
  EXPECT_EQ(regex.ReplaceMatches("$$"), "中$中文"_gbk);
}

TEST(RegexObjectTest, APatternThatFindsNothingStillSucceeds) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("z", "abc"));
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetSubMatchCount(), 0);
  EXPECT_EQ(regex.GetMatchText(1), "");
  EXPECT_EQ(regex.GetSubMatchText(1, 1), "");
  EXPECT_EQ(regex.ReplaceMatches("x"), "abc");
}

TEST(RegexObjectTest, FailuresGiveEmptyResults) {
  RegexObject regex;
  // Before any search.
  EXPECT_EQ(regex.GetPattern(), "");
  EXPECT_EQ(regex.ReplaceMatches("x"), "");
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetSubMatchCount(), 0);
  EXPECT_EQ(regex.GetMatchText(1), "");

  // An invalid pattern: no collection, and the previous search is gone.
  ASSERT_TRUE(regex.Create("a", "aa"));
  // The failed Create still keeps the pattern it was given, but it drops the earlier matches, so
  // every query answers as if nothing were found.
  EXPECT_FALSE(regex.Create("(a", "aa"));
  EXPECT_EQ(regex.GetPattern(), "(a");
  EXPECT_EQ(regex.GetMatchCount(), 0);
  EXPECT_EQ(regex.GetMatchText(1), "");
  EXPECT_EQ(regex.ReplaceMatches("x"), "");

  // A runaway search fails and returns promptly.
  const auto started = std::chrono::steady_clock::now();
  // Nested quantifiers over forty 'a's followed by "!b" backtrack without bound; the five-second
  // limit checks that the search is cut off rather than run out.
  EXPECT_FALSE(regex.Create("(a+)+b", Text(std::string(40, 'a') + "!b")));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_EQ(regex.GetMatchCount(), 0);

  // No expression object at all.
  const platform::ScopedAutomationClass missing("VBScript.RegExp", nullptr);
  EXPECT_FALSE(regex.Create("a", "aa"));
  EXPECT_EQ(regex.GetPattern(), "");
  EXPECT_EQ(regex.ReplaceMatches("x"), "");
}

TEST(RegexObjectTest, CreateTwiceAnswersForTheSecondSearch) {
  RegexObject regex;
  ASSERT_TRUE(regex.Create("(a)(b)", "ab ab ab"));
  // The second search is case-sensitive and not global, and none of the first search's two
  // captures or three matches survive it.
  ASSERT_TRUE(regex.Create("c", "中c"_gbk, /*caseSensitive=*/true, true, /*global=*/false));
  EXPECT_EQ(regex.GetPattern(), "c");
  EXPECT_EQ(regex.GetMatchCount(), 1);
  EXPECT_EQ(regex.GetSubMatchCount(), 0);
  std::int32_t position = -1;
  EXPECT_EQ(regex.GetMatchText(1, &position), "c");
  // The two-byte character before "c" puts it at byte offset 2.
  EXPECT_EQ(position, 2);
  EXPECT_EQ(regex.GetMatchText(2), "");
  EXPECT_EQ(regex.ReplaceMatches("x"), "中x"_gbk);
}

// Wraps the real expression object, recording what is written to it and the apartment depth when
// it is released.
class RecordingRegExp final : public platform::AutomationDispatch {
 public:
  // Holds references to the test's vectors, so they must outlive every object the factory makes.
  RecordingRegExp(std::vector<std::string>& writes, std::vector<int>& depthsAtRelease)
      : writes_(writes), depthsAtRelease_(depthsAtRelease) {}
  // Recording the depth on release lets the test see whether the object was released inside or
  // outside the apartment.
  ~RecordingRegExp() override { depthsAtRelease_.push_back(platform::ApartmentDepth()); }

  std::optional<platform::AutomationValue> Invoke(
      std::string_view name, platform::InvokeKind kind,
      std::span<const platform::AutomationValue> args) override {
    if (kind == platform::InvokeKind::kPut) {
      // Each put is logged as "name=value" from the ANSI form of its first argument.
      writes_.push_back(std::string(name) + "=" + args[0].AsAnsi());
    }
    // Every call is forwarded, so matching behaves exactly like the real object and only the log
    // is added.
    return inner_->Invoke(name, kind, args);
  }

 private:
  // The real object is made when the wrapper is constructed and lives as long as the wrapper.
  std::shared_ptr<platform::AutomationDispatch> inner_ = platform::CreateRegExpAutomationObject();
  std::vector<std::string>& writes_;
  std::vector<int>& depthsAtRelease_;
};

TEST(RegexObjectTest, WritesTheSwitchesInOrderAndKeepsTheApartmentRule) {
  std::vector<std::string> writes;
  std::vector<int> depthsAtRelease;
  const platform::ScopedAutomationClass recording("VBScript.RegExp", [&] {
    return std::make_shared<RecordingRegExp>(writes, depthsAtRelease);
  });
  const int outside = platform::ApartmentDepth();
  {
    RegexObject regex;
    // Constructing a RegexObject enters one apartment level, which it holds until it is destroyed.
    EXPECT_EQ(platform::ApartmentDepth(), outside + 1);
    // The three positional switches turn off ignore-case, multiline and global, which the recorded
    // writes confirm as False values.
    ASSERT_TRUE(regex.Create("a.c", "a\nc abc", /*caseSensitive=*/true, false, false));
    // "Singleline" is attempted and refused, so "." still stops at the line break.
    EXPECT_EQ(writes, (std::vector<std::string>{"IgnoreCase=False", "Multiline=False",
                                                "Singleline=True", "Global=False", "Pattern=a.c"}));
    EXPECT_EQ(regex.GetMatchText(1), "abc");
    ASSERT_TRUE(regex.Create("b", "b"));
    // A second Create releases the first object at once, still one level inside the apartment.
    EXPECT_EQ(depthsAtRelease, std::vector<int>{outside + 1});  // the first object, at once
  }
  // Destroying the RegexObject releases the second object before it leaves the apartment, and only
  // then does the depth drop back to its outside value.
  EXPECT_EQ(depthsAtRelease, (std::vector<int>{outside + 1, outside + 1}));
  EXPECT_EQ(platform::ApartmentDepth(), outside);
}

}  // namespace
}  // namespace vantorel
