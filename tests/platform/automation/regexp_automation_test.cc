/*
 * Tests the "VBScript.RegExp" automation object against the matching, capture, substitution and
 * property rules the cases spell out. The fixture helpers create the object, turn the letters g, i
 * and m into its Global, IgnoreCase and Multiline properties, write Pattern, then call Execute or
 * Replace. They read the returned match collection, match objects and SubMatches through named
 * properties. Each test runs inside the fixture's ScopedApartment. An empty returned value stands
 * for a failed call. A bad pattern or a runaway search gives that empty value instead of a
 * collection or text.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/automation/automation_value.h"

namespace vantorel::platform {
namespace {

// A match as the tests compare it: FirstIndex and Value.
using Hit = std::pair<std::size_t, std::u16string>;

// The charset declaration pattern of the page-access routine.
constexpr std::u16string_view kCharsetPattern = u"<meta.+?charset=[^\\w]?([-\\w]+)";

// Copies the view into an owned UTF-16 string, because AutomationValue::Wide takes a
// std::u16string.
AutomationValue Wide(std::u16string_view text) {
  return AutomationValue::Wide(std::u16string(text));
}
// Item indexes are passed as numbers (double). MatchObjectsAnswerByName also checks that an
// integer index is accepted.
AutomationValue Index(double index) {
  return AutomationValue::Number(index);
}

class RegExpObjectTest : public ::testing::Test {
 protected:
  // A "VBScript.RegExp" object; `flags` holds the letters of the script language's literal
  // flags: g (Global), i (IgnoreCase), m (Multiline).
  static AutomationObject Make(std::u16string_view pattern, std::string_view flags) {
    AutomationObject expression = AutomationObject::Create("VBScript.RegExp");
    EXPECT_FALSE(expression.Empty());
    // Only Pattern's write result is checked. Each flag is true when its letter appears anywhere
    // in `flags`, so "gim" and "mig" mean the same.
    expression.SetProperty("Global", AutomationValue::Boolean(flags.find('g') != flags.npos));
    expression.SetProperty("IgnoreCase", AutomationValue::Boolean(flags.find('i') != flags.npos));
    expression.SetProperty("Multiline", AutomationValue::Boolean(flags.find('m') != flags.npos));
    EXPECT_TRUE(expression.SetProperty("Pattern", Wide(pattern)));
    return expression;
  }

  // FirstIndex and Value of every match Execute gives; nothing when it gives no collection.
  static std::optional<std::vector<Hit>> Hits(AutomationObject& expression,
                                              std::u16string_view subject) {
    // An empty result means Execute produced no collection, for example after a bad pattern or a
    // runaway search. A search that finds nothing still gives a collection with Count 0.
    const AutomationValue result = expression.Call("Execute", {Wide(subject)});
    if (result.IsEmpty()) return std::nullopt;
    AutomationObject matches(result.AsObject());
    EXPECT_FALSE(matches.Empty());
    std::vector<Hit> hits;
    // Count arrives as a double and is truncated to int to drive the loop over Item(0) to
    // Item(count - 1).
    const auto count = static_cast<int>(matches.GetProperty("Count").AsNumber());
    for (int i = 0; i < count; ++i) {
      AutomationObject match(matches.GetProperty("Item", {Index(i)}).AsObject());
      const std::u16string value = match.GetProperty("Value").AsWide();
      // Each match must report Length equal to the UTF-16 unit count of its Value. Only FirstIndex
      // and Value go into the result.
      EXPECT_EQ(match.GetProperty("Length").AsNumber(), static_cast<double>(value.size()));
      hits.emplace_back(static_cast<std::size_t>(match.GetProperty("FirstIndex").AsNumber()),
                        value);
    }
    return hits;
  }
  static std::optional<std::vector<Hit>> Hits(std::u16string_view pattern, std::string_view flags,
                                              std::u16string_view subject) {
    AutomationObject expression = Make(pattern, flags);
    return Hits(expression, subject);
  }

  // Capture `group` (from 1) of the first match; nothing when there is no match or the capture
  // took no part.
  static std::optional<std::u16string> FirstCapture(std::u16string_view pattern,
                                                    std::string_view flags,
                                                    std::u16string_view subject, int group = 1) {
    // Assumes Execute succeeds and finds at least one match. The intermediate objects are not
    // checked for emptiness.
    AutomationObject matches(Make(pattern, flags).Call("Execute", {Wide(subject)}).AsObject());
    AutomationObject match(matches.GetProperty("Item", {Index(0)}).AsObject());
    AutomationObject captures(match.GetProperty("SubMatches").AsObject());
    // SubMatches is indexed from 0, so capture group 1 is Item(0). A capture that took no part
    // comes back as an empty value, not as empty text.
    const AutomationValue capture = captures.GetProperty("Item", {Index(group - 1)});
    if (capture.IsEmpty()) return std::nullopt;
    return capture.AsWide();
  }

  // The text Replace gives; nothing when it gives no value.
  static std::optional<std::u16string> Replace(std::u16string_view pattern, std::string_view flags,
                                               std::u16string_view subject,
                                               std::u16string_view replacement) {
    const AutomationValue result =
        Make(pattern, flags).Call("Replace", {Wide(subject), Wide(replacement)});
    if (result.IsEmpty()) return std::nullopt;
    return result.AsWide();
  }

  // A member, so it is constructed before and destroyed after every AutomationObject that a test
  // body creates as a local.
  ScopedApartment apartment_;
};

TEST_F(RegExpObjectTest, CharsetPatternFindsTheDeclaredNameInPageHeads) {
  struct Case {
    const char* what;
    std::string_view flags;
    std::u16string subject;
    std::optional<std::u16string> charset;
  };
  // The flags are "gim" except in the last case. Without i, "<META" does not match "<meta", so
  // that case finds nothing.
  const Case cases[] = {
      {"upper-case tag and attribute", "gim",
       u"<HTML><HEAD>\r\n<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; CHARSET=UTF-8\">",
       u"UTF-8"},
      {"http-equiv form", "gim",
       u"<head>\n<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\" />",
       u"gb2312"},
      {"HTML5 form: the quote is skipped", "gim", u"<!DOCTYPE html>\n<meta charset=\"utf-8\">",
       u"utf-8"},
      {"single quote and underscore", "gim", u"<meta charset='Shift_JIS'>", u"Shift_JIS"},
      {"a tag without charset on the line before", "gim",
       u"<meta name=\"viewport\" content=\"width=device-width\">\n<meta charset=\"euc-kr\">",
       u"euc-kr"},
      {"declaration split over two lines", "gim", u"<meta\r\n charset=\"big5\">", std::nullopt},
      {"no declaration", "gim", u"<head><title>charset=x</title></head>", std::nullopt},
      {"case kept when IgnoreCase is off", "gm", u"<META CHARSET=UTF-8>", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::optional<std::vector<Hit>> hits = Hits(kCharsetPattern, c.flags, c.subject);
    // Even a subject with no declaration must yield a collection (Count 0), never an empty value.
    ASSERT_TRUE(hits.has_value());
    // "<meta.+?" cannot pass a line terminator. In the split-over-two-lines case the search never
    // reaches "charset" and finds nothing. In the viewport case the first tag's line fails and the
    // second tag's match is the only hit.
    EXPECT_EQ(hits->size(), c.charset ? 1u : 0u);
    if (c.charset) {
      EXPECT_EQ(FirstCapture(kCharsetPattern, c.flags, c.subject), c.charset);
    }
  }
}

// Every expectation here was checked against Node.js 20 as the reference ECMAScript engine, with
// a loop of RegExp.prototype.exec that steps one unit past an empty match.
TEST_F(RegExpObjectTest, MatchesAsTheScriptLanguageDoes) {
  struct Case {
    const char* what;
    std::u16string pattern;
    std::string_view flags;
    std::u16string subject;
    std::vector<Hit> hits;
  };
  const Case cases[] = {
      {"\\w is ASCII, even ignoring case (long s, Kelvin sign)",
       u"\\w+",
       "gi",
       u"a\u017Fb\u212Ac",
       {{0, u"a"}, {2, u"b"}, {4, u"c"}}},
      {"[^\\w] ignoring case takes them",
       u"[^\\w]",
       "gi",
       u"a\u017Fb\u212Ac",
       {{1, u"\u017F"}, {3, u"\u212A"}}},
      {"\\d is ASCII", u"\\d+", "g", u"12\u0663\uFF14", {{0, u"12"}}},
      {"\\s: white space, Zs, BOM and line terminators; not U+0085 or U+180E",
       u"\\S+",
       "g",
       u" \t\n\r\v\f\u00A0\uFEFF\u2028\u2029\u1680\u2000\u200A\u202F\u205F\u3000\u0085\u180Ex",
       {{16, u"\u0085\u180Ex"}}},
      {"dot stops at CR, LF, U+2028, U+2029 only",
       u"a.c",
       "g",
       u"abc a\nc a\rc a\u2028c a\u2029c a\u0085c a\vc",
       {{0, u"abc"}, {20, u"a\u0085c"}, {24, u"a\vc"}}},
      {"multiline ^ after each line terminator, inside CRLF too",
       u"^\\w",
       "gm",
       u"a\nb\rc\r\nd\u2028e\u2029f\u0085g",
       {{0, u"a"}, {2, u"b"}, {4, u"c"}, {7, u"d"}, {9, u"e"}, {11, u"f"}}},
      {"multiline $ before each line terminator",
       u"\\w$",
       "gm",
       u"a\nb\rc\r\nd\u2028e\u2029f\u0085g",
       {{0, u"a"}, {2, u"b"}, {4, u"c"}, {7, u"d"}, {9, u"e"}, {13, u"g"}}},
      {"$ without Multiline: not before a final newline", u"\\w$", "g", u"ab\n", {}},
      {"$ without Multiline: at the very end", u"\\w$", "g", u"ab", {{1, u"b"}}},
      {"^ without Multiline: only at the start", u"^b", "g", u"ab\nb", {}},
      {"\\uHHHH and \\xHH; incomplete ones are letters",
       u"\\u0041\\x42\\u00e9\\u12\\x4",
       "g",
       u"AB\u00E9u12x4",
       {{0, u"AB\u00E9u12x4"}}},
      {"back-reference to a group that has not matched",
       u"(a)|\\1b",
       "g",
       u"b ab",
       {{0, u"b"}, {2, u"a"}, {3, u"b"}}},
      {"reference ahead of its group", u"\\1(a)", "g", u"aa", {{0, u"a"}, {1, u"a"}}},
      {"\\N beyond the group count is octal", u"(a)\\2", "g", u"a\u0002", {{0, u"a\u0002"}}},
      {"\\b is ASCII",
       u"\\bfoo\\b",
       "gi",
       u"foo xfoo foo_ \u00E9foo\u00E9",
       {{0, u"foo"}, {15, u"foo"}}},
      {"[\\b] is the backspace", u"[\\b]", "g", u"a\bb", {{1, u"\b"}}},
      {"braces that are no quantifier are characters",
       u"a{2}|b{,3}|c{1,",
       "g",
       u"aaa b{,3} c{1,",
       {{0, u"aa"}, {4, u"b{,3}"}, {10, u"c{1,"}}},
      {"escapes PCRE2 reads otherwise stand for their letter",
       u"\\a\\e\\k\\p\\Q\\z\\A\\G\\h\\R\\N\\X\\C",
       "g",
       u"aekpQzAGhRNXC",
       {{0, u"aekpQzAGhRNXC"}}},
      {"no POSIX classes: [[:alpha:] then ]", u"[[:alpha:]]+", "g", u"a:[]lx", {{2, u"[]"}}},
      {"a class escape at a range end is a member",
       u"[\\d-z]",
       "g",
       u"1-z",
       {{0, u"1"}, {1, u"-"}, {2, u"z"}}},
      {"[] matches nothing", u"[]", "g", u"ab", {}},
      {"[^] matches any unit", u"[^]", "g", u"a\nb", {{0, u"a"}, {1, u"\n"}, {2, u"b"}}},
      {"IgnoreCase folds beyond ASCII",
       u"\u00E9|[\u00E0-\u00FF]",
       "gi",
       u"\u00C9\u00E9",
       {{0, u"\u00C9"}, {1, u"\u00E9"}}},
      {"UTF-16 units, not code points", u".", "g", u"\U0001F600", {{0, u"\xD83D"}, {1, u"\xDE00"}}},
      {"empty matches advance one unit",
       u"x*",
       "g",
       u"abc",
       {{0, u""}, {1, u""}, {2, u""}, {3, u""}}},
      {"a match right after an empty one", u"a|", "g", u"ba", {{0, u""}, {1, u"a"}, {2, u""}}},
      {"Global off: the first match only", u"\\d", "", u"a12", {{1, u"1"}}},
  };
  // Each case compares the full (FirstIndex, Value) list, so order, count and empty matches all
  // matter.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Hits(c.pattern, c.flags, c.subject), c.hits);
  }
}

TEST_F(RegExpObjectTest, CapturesThatTookNoPartAreEmpty) {
  // Checked against Node.js 20: /(x)?y/ on "y" leaves group 1 undefined.
  EXPECT_EQ(FirstCapture(u"(x)?y", "", u"y"), std::nullopt);
  // With (x)? participating, group 1 holds "x". With (a)|(b) on "b", only group 2 took part.
  EXPECT_EQ(FirstCapture(u"(x)?y", "", u"xy"), u"x");
  EXPECT_EQ(FirstCapture(u"(a)|(b)", "", u"b", 2), u"b");
  EXPECT_EQ(FirstCapture(u"(a)|(b)", "", u"b", 1), std::nullopt);
}

// Checked against Node.js 20 with String.prototype.replace.
TEST_F(RegExpObjectTest, ReplaceUsesTheScriptLanguageSubstitutions) {
  struct Case {
    const char* what;
    std::u16string pattern;
    std::string_view flags;
    std::u16string subject;
    std::u16string replacement;
    std::u16string result;
  };
  // Covers every substitution form: $2$1, $$, $&, $`, $', the forms left as written ($0 and $3
  // when there is no group 3), $10 read as $1 then "0", $01, and a trailing lone $.
  const std::u16string every = u"$2$1|$$|$&|$`|$'|$0|$3|$10|$01|$";
  // Worked example: the first match is "1-2" at 2. $2$1 gives "21", $` gives "a ", $' gives "
  // 3-4", and $10 gives "1" plus "0". The unmatched tail " 3-4" is then copied after the
  // replacement. In the eleven-group case, $11 is k because group 11 exists, and $011 is $01
  // followed by "1".
  const Case cases[] = {
      {"every form, first match only", u"(\\d+)-(\\d+)", "", u"a 1-2 3-4", every,
       u"a 21|$|1-2|a | 3-4|$0|$3|10|1|$ 3-4"},
      {"every form, every match", u"(\\d+)-(\\d+)", "g", u"a 1-2 3-4", every,
       u"a 21|$|1-2|a | 3-4|$0|$3|10|1|$ 43|$|3-4|a 1-2 ||$0|$3|30|3|$"},
      {"two digits when that group exists", u"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)(k)", "",
       u"abcdefghijk", u"$11|$10|$1a|$011", u"k|j|aa|a1"},
      {"a group that took no part gives nothing", u"(x)?y", "g", u"y xy", u"[$1]", u"[] [x]"},
      {"empty matches", u"x*", "g", u"abc", u"-", u"-a-b-c-"},
      {"nothing found", u"z", "g", u"abc", u"-", u"abc"},
      {"empty subject", u"(?:)", "", u"", u"x", u"x"},
      {"beyond ASCII", u"\u4E2D", "g", u"\u4E2D\u6587\u4E2D", u"[$&]", u"[\u4E2D]\u6587[\u4E2D]"},
  };
  // Replace on an empty match inserts the replacement at each position, so "x*" over "abc" gives
  // four dashes.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Replace(c.pattern, c.flags, c.subject, c.replacement), c.result);
  }
}

TEST_F(RegExpObjectTest, MatchObjectsAnswerByName) {
  // Group 2, (x)?, never takes part against this subject, so every match has one empty capture.
  AutomationObject expression = Make(u"(\\d+)(x)?", "g");
  // Two-unit characters before the match: FirstIndex counts UTF-16 units.
  AutomationObject matches(expression.Call("Execute", {Wide(u"\u4E2D\U0001F600 42 7")}).AsObject());
  ASSERT_FALSE(matches.Empty());
  // Property names are matched without regard to case: "count" and "FIRSTINDEX" both resolve.
  EXPECT_EQ(matches.GetProperty("count").AsNumber(), 2);

  AutomationObject match(matches.GetProperty("Item", {Index(0)}).AsObject());
  EXPECT_EQ(match.GetProperty("Value").AsWide(), u"42");
  // Converting the match object itself to text goes through its default member, which yields the
  // same string as Value.
  EXPECT_EQ(AutomationValue::Object(match.Dispatch()).AsWide(), u"42");  // the default value
  EXPECT_EQ(match.GetProperty("FIRSTINDEX").AsNumber(), 4);
  EXPECT_EQ(match.GetProperty("Length").AsNumber(), 2);

  AutomationObject captures(match.GetProperty("SubMatches").AsObject());
  EXPECT_EQ(captures.GetProperty("Count").AsNumber(), 2);
  EXPECT_EQ(captures.GetProperty("Item", {Index(0)}).AsWide(), u"42");
  // An empty name selects the default member, Item, on SubMatches as well as on the match
  // collection.
  EXPECT_EQ(captures.GetProperty("", {Index(0)}).AsWide(), u"42");
  // Index 1 is the capture that took no part. Index 2 is past Count, which is 2. Both give an
  // empty value.
  EXPECT_TRUE(captures.GetProperty("Item", {Index(1)}).IsEmpty());
  EXPECT_TRUE(captures.GetProperty("Item", {Index(2)}).IsEmpty());

  // The collection's default member is Item; numbers outside it or of no number kind give nothing.
  EXPECT_EQ(matches.GetProperty("", {Index(1)}).AsWide(), u"7");
  // Matches index 0 and 1 exist. Index 2 is past Count and -1 is below zero; both give nothing, as
  // does a text index or no index at all.
  EXPECT_EQ(matches.GetProperty("Item", {AutomationValue::Integer(1)}).AsWide(), u"7");
  EXPECT_TRUE(matches.GetProperty("Item", {Index(2)}).IsEmpty());
  EXPECT_TRUE(matches.GetProperty("Item", {Index(-1)}).IsEmpty());
  EXPECT_TRUE(matches.GetProperty("Item", {Wide(u"x")}).IsEmpty());
  EXPECT_TRUE(matches.GetProperty("Item").IsEmpty());
  // Count is read-only: the write is refused and reported as false.
  EXPECT_FALSE(matches.SetProperty("Count", Index(5)));
}

TEST_F(RegExpObjectTest, PropertiesDefaultsAndTheMissingSingleline) {
  AutomationObject expression = AutomationObject::Create("VBScript.RegExp");
  ASSERT_FALSE(expression.Empty());
  // A fresh object reports Pattern as text, empty, and all three flags as boolean false. Each flag
  // accepts writes.
  EXPECT_EQ(expression.GetProperty("Pattern").GetKind(), AutomationValue::Kind::kText);
  EXPECT_EQ(expression.GetProperty("Pattern").AsWide(), u"");
  for (const char* name : {"IgnoreCase", "Multiline", "Global"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(expression.GetProperty(name).GetKind(), AutomationValue::Kind::kBoolean);
    EXPECT_FALSE(expression.GetProperty(name).AsBoolean());
    EXPECT_TRUE(expression.SetProperty(name, AutomationValue::Boolean(true)));
    EXPECT_TRUE(expression.GetProperty(name).AsBoolean());
  }
  // There is no Singleline property. Writing it fails and reading it gives an empty value, so "."
  // still stops at line terminators.
  EXPECT_FALSE(expression.SetProperty("Singleline", AutomationValue::Boolean(true)));
  EXPECT_TRUE(expression.GetProperty("Singleline").IsEmpty());
  EXPECT_TRUE(expression.SetProperty("pattern", Wide(u"a.c")));
  EXPECT_EQ(expression.GetProperty("Pattern").AsWide(), u"a.c");
  // The failed write leaves "." as it was.
  EXPECT_EQ(Hits(expression, u"a\nc abc"), (std::vector<Hit>{{4, u"abc"}}));
  // Execute with no subject and Replace without a replacement both yield an empty value rather
  // than a result.
  EXPECT_TRUE(expression.Call("Execute").IsEmpty());
  EXPECT_TRUE(expression.Call("Replace", {Wide(u"abc")}).IsEmpty());
}

TEST_F(RegExpObjectTest, ChangesTakeEffectAtTheNextSearch) {
  // Each property write is picked up by the next Execute. Case-sensitive "a" finds only index 1.
  // IgnoreCase then finds "A" at 0, and Global adds index 1. "^a" finds only the first line until
  // Multiline is on, which adds the "a" at unit 2.
  AutomationObject expression = Make(u"a", "");
  EXPECT_EQ(Hits(expression, u"Aa"), (std::vector<Hit>{{1, u"a"}}));
  expression.SetProperty("IgnoreCase", AutomationValue::Boolean(true));
  EXPECT_EQ(Hits(expression, u"Aa"), (std::vector<Hit>{{0, u"A"}}));
  expression.SetProperty("Global", AutomationValue::Boolean(true));
  EXPECT_EQ(Hits(expression, u"Aa"), (std::vector<Hit>{{0, u"A"}, {1, u"a"}}));
  expression.SetProperty("Pattern", Wide(u"^a"));
  EXPECT_EQ(Hits(expression, u"a\na"), (std::vector<Hit>{{0, u"a"}}));
  expression.SetProperty("Multiline", AutomationValue::Boolean(true));
  EXPECT_EQ(Hits(expression, u"a\na"), (std::vector<Hit>{{0, u"a"}, {2, u"a"}}));
}

TEST_F(RegExpObjectTest, InvalidPatternGivesNoValue) {
  // Each is a syntax error for Node.js 20 or, for the lookbehind and the named group, syntax the
  // script language does not have.
  const std::u16string patterns[] = {u"(",       u"a)",   u"[a",    u"a**",     u"*a",
                                     u"a{2}{3}", u"{2}",  u"\\",    u"[z-a]",   u"a{2,1}",
                                     u"^*",      u"\\b+", u"(?i)a", u"(?<=a)b", u"(?<n>a)"};
  for (const std::u16string& pattern : patterns) {
    // Each UTF-16 unit is narrowed to char for the trace. All of these patterns are ASCII, so they
    // read as written.
    SCOPED_TRACE(std::string(pattern.begin(), pattern.end()));
    AutomationObject expression = Make(pattern, "g");
    // A pattern that fails to compile makes both Execute and Replace give an empty value.
    EXPECT_TRUE(expression.Call("Execute", {Wide(u"a(b)")}).IsEmpty());
    EXPECT_TRUE(expression.Call("Replace", {Wide(u"a(b)"), Wide(u"x")}).IsEmpty());
    // A valid pattern written afterwards is compiled afresh.
    expression.SetProperty("Pattern", Wide(u"b"));
    EXPECT_EQ(Hits(expression, u"a(b)"), (std::vector<Hit>{{2, u"b"}}));
  }
}

TEST_F(RegExpObjectTest, RunawayBacktrackingIsAFailedSearchAndReturnsPromptly) {
  // The "b" at the end keeps the engine from ruling the search out before it starts; without a
  // limit the nested loops would try about 2^40 ways to split the run of a's.
  const std::u16string subject = std::u16string(40, u'a') + u"!b";
  // The "!" sits before the "b", so no split of the a's can reach it. Every way of dividing them
  // fails.
  AutomationObject expression = Make(u"(a+)+b", "g");
  const auto started = std::chrono::steady_clock::now();
  EXPECT_TRUE(expression.Call("Execute", {Wide(subject)}).IsEmpty());
  EXPECT_TRUE(expression.Call("Replace", {Wide(subject), Wide(u"x")}).IsEmpty());
  // The search must end through the engine's limit, not by finishing the exhaustive search. Five
  // seconds is the bound checked.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  // The object is not spoilt for the next search.
  EXPECT_EQ(Hits(expression, u"aab"), (std::vector<Hit>{{0, u"aab"}}));
}

TEST_F(RegExpObjectTest, LongButOrdinarySearchSucceeds) {
  // Each repetition of the loop leaves a way back; a hundred thousand of them need far more JIT
  // stack than the engine's default, yet stay well inside the limits.
  std::u16string subject;
  // Builds "abab…" of 100000 units plus a final "c", so the single match must span all 100001
  // units.
  for (int i = 0; i < 100000; ++i) subject += i % 2 == 0 ? u'a' : u'b';
  subject += u'c';
  const std::optional<std::vector<Hit>> hits = Hits(u"(?:a|b)*c", "", subject);
  ASSERT_TRUE(hits.has_value());
  ASSERT_EQ(hits->size(), 1u);
  // The hit must cover the whole subject, from FirstIndex 0 through the final "c".
  EXPECT_EQ((*hits)[0].second.size(), subject.size());
}

}  // namespace
}  // namespace vantorel::platform
