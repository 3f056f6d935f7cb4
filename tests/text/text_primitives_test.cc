#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tests/text/large_text.h"
#include "text/bytes.h"
#include "text/text.h"
#include "text/text_array.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using namespace std::literals;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::optional<std::int64_t> kNoStart = std::nullopt;

using test_support::kFiller;
using test_support::kPieces;
using test_support::Repeat;

std::vector<std::string> AsStrings(const TextArray& items) {
  std::vector<std::string> out;
  for (const Text& item : items) out.emplace_back(item.View());
  return out;
}

struct SearchCase {
  const char* what;
  const char* text;
  const char* sought;
  std::optional<std::int64_t> start;
  bool ignoreCase;
  std::int64_t expected;
};

TEST(TextLengthTest, CountsBytesNotCharacters) {
  EXPECT_EQ(TextLength(Text()), 0);
  EXPECT_EQ(TextLength("abc"), 3);
  // Two two-byte characters and a lead byte left on its own at the end.
  EXPECT_EQ(TextLength("\xD6\xD0\xCE\xC4\x81"), 5);
}

TEST(FindTextTest, FindsTheFirstOccurrenceThatStartsACharacter) {
  const SearchCase cases[] = {
      {"plain first match", "abcabc", "bc", kNoStart, false, 2},
      {"whole text", "abc", "abc", kNoStart, false, 1},
      {"sought longer than text", "abc", "abcd", kNoStart, false, -1},
      {"empty text", "", "a", kNoStart, false, -1},
      {"two-byte sought", "a\xD6\xD0\xCE\xC4", "\xCE\xC4", kNoStart, false, 4},
      // The 0x41 of 81 41 is a second byte, never a place where a match may start.
      {"second byte is never a match", "\x81\x41", "A", kNoStart, false, -1},
      {"match after a two-byte character", "a\x81\x41\x41", "A", kNoStart, false, 4},
      // B1 B2 spans two characters (B0 B1 | B2 B3), so it is not an occurrence.
      {"sought straddling two characters", "\xB0\xB1\xB2\xB3", "\xB1\xB2", kNoStart, false, -1},
      {"two-byte match at character start", "\xB0\xB1\xB2\xB3", "\xB2\xB3", kNoStart, false, 3},
      // A lead byte with nothing after it is a character of its own, and the walk must not read
      // past it.
      {"dangling lead byte matches itself", "a\x81", "\x81", kNoStart, false, 2},
      {"dangling lead byte, longer sought", "a\x81", "\x81\x41", kNoStart, false, -1},
      {"dangling lead byte, other sought", "a\x81", "b", kNoStart, false, -1},
      {"text before a dangling lead byte", "a\x81", "a", kNoStart, false, 1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(FindTextTest, StartPositionBeginsTheWalkAtThatByte) {
  const SearchCase cases[] = {
      {"start skips an earlier match", "abcabc", "bc", 3, false, 5},
      {"start exactly on a match", "abcabc", "bc", 5, false, 5},
      {"start past the last match", "abcabc", "bc", 6, false, -1},
      {"start on the last byte", "abc", "c", 3, false, 3},
      {"start just past the end", "abc", "c", 4, false, -1},
      {"start 1", "abc", "a", 1, false, 1},
      {"start 0 means the whole text", "abc", "a", 0, false, 1},
      {"negative start means the whole text", "abc", "a", -5, false, 1},
      {"smallest start", "abc", "a", kMin, false, 1},
      {"largest start", "abc", "a", kMax, false, -1},
      // The byte the search begins at counts as a character start even when it is the second
      // byte of a two-byte character; from there the walk goes on character by character.
      {"start on a second byte", "\x81\x41", "A", 2, false, 2},
      {"straddling match found from a second byte", "\xB0\xB1\xB2\xB3", "\xB1\xB2", 2, false, 2},
      {"walk re-paired from a second byte", "\xB0\xB1\xB2\xB3", "\xB3", 3, false, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(FindTextTest, EmptySoughtGivesOneExactlyWhenTheSearchedRegionIsNotEmpty) {
  const SearchCase cases[] = {
      {"no start", "abc", "", kNoStart, false, 1},
      {"start inside gives 1, not the start", "abc", "", 3, false, 1},
      {"start 0", "abc", "", 0, false, 1},
      {"smallest start", "abc", "", kMin, false, 1},
      {"start past the end", "abc", "", 4, false, -1},
      {"largest start", "abc", "", kMax, false, -1},
      {"empty text", "", "", kNoStart, false, -1},
      {"empty text, start 1", "", "", 1, false, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(FindTextTest, IgnoreCaseFoldsOnlyAsciiLettersByteByByte) {
  const SearchCase cases[] = {
      {"letters fold both ways", "say Hello", "hELLO", kNoStart, true, 5},
      {"exact search does not fold", "say Hello", "hello", kNoStart, false, -1},
      // The comparison runs over the sought bytes, so the second byte 0x61 of 81 61 folds too.
      {"second byte that is a letter folds", "\x81\x61", "\x81\x41", kNoStart, true, 1},
      {"second byte exact", "\x81\x61", "\x81\x41", kNoStart, false, -1},
      {"folded second byte is still no start", "\x81\x61\x41", "a", kNoStart, true, 3},
      // 0x40/0x60 and 0x5B/0x7B differ like letters do, but are not letters.
      {"@ is not the case of `", "@", "`", kNoStart, true, -1},
      {"[ is not the case of {", "[", "{", kNoStart, true, -1},
      // Bytes of 0x80 and above are never folded, whatever a locale might say.
      {"high bytes are not folded", "\xC1\xA1", "\xE1\xA1", kNoStart, true, -1},
      {"ignore case honours the start", "aXbx", "X", 3, true, 4},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindText(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

// The searches find candidates with memmem and memchr and then check the character walk; this
// compares them with the walk written out plainly, over random texts made of letters in both
// cases, lead bytes and bytes that are letters as second bytes, so that every path of the fast
// search (candidates on second bytes, at the end, in either case) is taken many times.
TEST(FindTextTest, AgreesWithAPlainCharacterWalk) {
  const auto plainFind = [](std::string_view text, std::string_view sought, std::size_t skip,
                            bool ignoreCase) -> std::int64_t {
    const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : int{c}; };
    for (std::size_t at = skip; at < text.size();) {
      if (text.size() - at >= sought.size()) {
        bool equal = true;
        for (std::size_t i = 0; i < sought.size() && equal; ++i) {
          const auto a = static_cast<unsigned char>(text[at + i]);
          const auto b = static_cast<unsigned char>(sought[i]);
          equal = ignoreCase ? fold(a) == fold(b) : a == b;
        }
        if (equal) return static_cast<std::int64_t>(at) + 1;
      }
      at += static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1;
    }
    return -1;
  };
  const std::string alphabet = "aAbB\x81\xB0\xC1 :";
  std::uint32_t seed = 12345;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text(next(24), ' ');
    for (char& c : text) c = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    std::string sought(1 + next(3), ' ');
    for (char& c : sought) c = alphabet[next(static_cast<std::uint32_t>(alphabet.size()))];
    const bool ignoreCase = next(2) == 1;
    const std::int64_t start = next(4);
    const std::size_t skip = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    const std::int64_t expected =
        skip > 0 && skip >= text.size() ? -1 : plainFind(text, sought, skip, ignoreCase);
    ASSERT_EQ(FindText(Text(text), Text(sought), start, ignoreCase), expected)
        << "text \"" << text << "\" sought \"" << sought << "\" start " << start << " ignore case "
        << ignoreCase;
  }
}

// The searches, ReplaceText and SplitText against the character walk written out plainly, over
// random texts made of runs of bytes >= 0x80 (long enough that a look backwards crosses several
// blocks of sixteen) and short ASCII runs whose bytes are second bytes after an odd run: letters
// in both cases, their 0x40/0x5B/0x60/0x7B neighbours and punctuation. Sought texts are often cut
// from the text itself at any offset, so they hold lead and second bytes and occur on second bytes
// as well as at character starts; starts fall on second bytes too.
TEST(TextSearchTest, AgreesWithAPlainCharacterWalkOnRandomGbkTexts) {
  const auto fold = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : int{c}; };
  const auto matchesAt = [&](std::string_view text, std::size_t at, std::string_view sought,
                             bool ignoreCase) {
    if (text.size() - at < sought.size()) return false;
    for (std::size_t i = 0; i < sought.size(); ++i) {
      const auto a = static_cast<unsigned char>(text[at + i]);
      const auto b = static_cast<unsigned char>(sought[i]);
      if (ignoreCase ? fold(a) != fold(b) : a != b) return false;
    }
    return true;
  };
  const auto characterAfter = [](std::string_view text, std::size_t at) {
    return std::min(text.size(), at + (static_cast<unsigned char>(text[at]) >= 0x80 ? 2 : 1));
  };
  const auto plainFind = [&](std::string_view text, std::string_view sought, std::size_t skip,
                             bool ignoreCase) -> std::int64_t {
    for (std::size_t at = skip; at < text.size(); at = characterAfter(text, at)) {
      if (matchesAt(text, at, sought, ignoreCase)) return static_cast<std::int64_t>(at) + 1;
    }
    return -1;
  };
  const auto plainFindFromEnd = [&](std::string_view text, std::string_view sought,
                                    std::size_t limit, bool ignoreCase) -> std::int64_t {
    std::int64_t last = -1;
    for (std::size_t at = 0; at < text.size(); at = characterAfter(text, at)) {
      if (at + sought.size() <= limit && matchesAt(text, at, sought, ignoreCase))
        last = static_cast<std::int64_t>(at) + 1;
    }
    return last;
  };
  // Cuts at every occurrence; ReplaceText joins the pieces with the replacement, SplitText keeps
  // them (without a trailing empty one).
  const auto plainPieces = [&](std::string_view text, std::string_view sought, bool ignoreCase) {
    std::vector<std::string> pieces(1);
    for (std::size_t at = 0; at < text.size();) {
      if (matchesAt(text, at, sought, ignoreCase)) {
        pieces.emplace_back();
        at += sought.size();
      } else {
        const std::size_t next = characterAfter(text, at);
        pieces.back().append(text.substr(at, next - at));
        at = next;
      }
    }
    return pieces;
  };

  std::uint32_t seed = 20261212;
  const auto next = [&seed](std::uint32_t bound) {
    seed = seed * 1664525u + 1013904223u;
    return (seed >> 8) % bound;
  };
  const std::string high = "\x80\x81\xB0\xD6\xFE";
  const std::string low = "aAzZ@[`{:;b ";
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (std::uint32_t runs = next(6); runs > 0; --runs) {
      const bool highRun = next(2) == 0;
      const std::string& from = highRun ? high : low;
      for (std::uint32_t n = 1 + next(highRun ? 40 : 5); n > 0; --n)
        text += from[next(static_cast<std::uint32_t>(from.size()))];
    }
    std::string sought;
    if (!text.empty() && next(3) != 0) {
      const std::size_t at = next(static_cast<std::uint32_t>(text.size()));
      sought = text.substr(at, 1 + next(next(4) == 0 ? 20 : 4));
    } else {
      for (std::uint32_t n = 1 + next(3); n > 0; --n) {
        const std::string& from = next(2) == 0 ? high : low;
        sought += from[next(static_cast<std::uint32_t>(from.size()))];
      }
    }
    const bool ignoreCase = next(2) == 1;
    if (ignoreCase) {
      for (char& c : sought) {
        if (next(2) == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
      }
    }
    const std::int64_t length = static_cast<std::int64_t>(text.size());
    const std::int64_t start = next(static_cast<std::uint32_t>(length + 3));
    SCOPED_TRACE(testing::Message() << "round " << round << " text " << testing::PrintToString(text)
                                    << " sought " << testing::PrintToString(sought) << " start "
                                    << start << " ignore case " << ignoreCase);

    const std::size_t skip = start > 1 ? static_cast<std::size_t>(start - 1) : 0;
    const std::int64_t expected =
        skip > 0 && skip >= text.size() ? -1 : plainFind(text, sought, skip, ignoreCase);
    ASSERT_EQ(FindText(Text(text), Text(sought), start, ignoreCase), expected);

    const std::size_t limit = start > 1 ? std::min(text.size(), skip) : 0;
    ASSERT_EQ(FindTextFromEnd(Text(text), Text(sought), start, ignoreCase),
              plainFindFromEnd(text, sought, limit, ignoreCase));
    ASSERT_EQ(FindTextFromEnd(Text(text), Text(sought), kNoStart, ignoreCase),
              plainFindFromEnd(text, sought, text.size(), ignoreCase));

    const std::vector<std::string> pieces = plainPieces(text, sought, ignoreCase);
    std::string replaced = pieces.front();
    for (std::size_t i = 1; i < pieces.size(); ++i) replaced += "<>" + pieces[i];
    ASSERT_EQ(ReplaceText(Text(text), Text(sought), "<>", ignoreCase).View(), replaced);
    if (!ignoreCase) {
      std::vector<std::string> split = pieces;
      if (text.empty() || split.back().empty()) split.pop_back();
      ASSERT_EQ(AsStrings(SplitText(Text(text), Text(sought))), split);
    }
  }
}

TEST(FindTextTest, LargeTextsAreSearchedCorrectly) {
  // Two MB of mixed characters with the only occurrence at the very end.
  const Text text(Repeat("ab\xD6\xD0", 1 << 19) + "abc");
  const std::int64_t length = text.Length();
  EXPECT_EQ(FindText(text, "abc"), length - 2);
  EXPECT_EQ(FindText(text, "ABC", kNoStart, true), length - 2);
  EXPECT_EQ(FindText(text, "abc", length - 2), length - 2);
  // Beginning on the second byte D0 before it pairs that D0 with the 'a' of "abc".
  EXPECT_EQ(FindText(text, "abc", length - 3), -1);
  EXPECT_EQ(FindText(text, "abcd"), -1);

  // 81 41 pairs: a byte 'A' at every second offset, none of them a character start, and the only
  // real match is the last byte.
  const Text pairs(Repeat("\x81\x41", 1 << 17) + "A");
  const std::int64_t last = pairs.Length();
  EXPECT_EQ(FindText(pairs, "A"), last);
  EXPECT_EQ(FindText(pairs, "a", kNoStart, true), last);
  EXPECT_EQ(FindText(pairs, "A", last - 1), last - 1);  // begins on a second byte
  EXPECT_EQ(FindText(pairs, "\x41\x81"), -1);
}

TEST(FindTextFromEndTest, FindsTheLastOccurrenceEndingBeforeTheStartPosition) {
  const SearchCase cases[] = {
      {"whole text without start", "abab", "ab", kNoStart, false, 3},
      // With a start, an occurrence must end before it: "ab" at 3 ends at 4.
      {"occurrence ending on the start is excluded", "abab", "ab", 4, false, 1},
      {"occurrence ending just before the start", "abab", "ab", 5, false, 3},
      {"start past the end", "abab", "ab", 100, false, 3},
      {"largest start", "abab", "ab", kMax, false, 3},
      {"first occurrence only just fits", "abab", "ab", 3, false, 1},
      {"nothing fits", "abab", "ab", 2, false, -1},
      // A given start of 0 or 1 leaves nothing to search, unlike an absent one.
      {"start 1", "abab", "ab", 1, false, -1},
      {"start 0", "abab", "ab", 0, false, -1},
      {"negative start", "abab", "ab", -7, false, -1},
      {"smallest start", "abab", "ab", kMin, false, -1},
      {"overlapping candidates", "aaa", "aa", kNoStart, false, 2},
      {"not found", "abab", "x", kNoStart, false, -1},
      {"empty text", "", "a", kNoStart, false, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindTextFromEnd(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(FindTextFromEndTest, WalksCharactersFromTheFirstByte) {
  const SearchCase cases[] = {
      {"second byte is never a match", "a\x81\x41", "A", kNoStart, false, -1},
      {"match after a two-byte character", "a\x81\x41\x41", "A", kNoStart, false, 4},
      // Seen from the end B1 looks like a character, but walking from the front it is the second
      // byte of B0 B1.
      {"second byte seen from the end", "\xB0\xB1\xB2", "\xB1", kNoStart, false, -1},
      {"dangling lead byte is a character", "\xB0\xB1\xB2", "\xB2", kNoStart, false, 3},
      {"dangling lead byte after ASCII", "a\x81", "\x81", kNoStart, false, 2},
      {"dangling lead byte, longer sought", "a\x81", "\x81\x41", kNoStart, false, -1},
      {"ignore case", "xAbXab", "AB", kNoStart, true, 5},
      {"ignore case folds a second byte", "\x81\x61", "\x81\x41", kNoStart, true, 1},
      {"exact does not fold", "xAbXab", "AB", kNoStart, false, -1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindTextFromEnd(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(FindTextFromEndTest, EmptySoughtGivesOneExactlyWhenSomethingIsSearched) {
  const SearchCase cases[] = {
      {"no start", "abc", "", kNoStart, false, 1},
      {"empty text", "", "", kNoStart, false, -1},
      {"start 2 leaves one byte", "abc", "", 2, false, 1},
      {"start 1 leaves nothing", "abc", "", 1, false, -1},
      {"start 0", "abc", "", 0, false, -1},
      {"largest start", "abc", "", kMax, false, 1},
  };
  for (const SearchCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(FindTextFromEnd(c.text, c.sought, c.start, c.ignoreCase), c.expected);
  }
}

TEST(FindTextFromEndTest, LargeTextsWithManyOccurrencesGiveTheLast) {
  const Text text(Repeat("ab" + kFiller, kPieces));
  const std::int64_t length = text.Length();
  const std::int64_t last = length - 63;  // the last "ab", ending at position length - 62
  EXPECT_EQ(FindTextFromEnd(text, "ab"), last);
  EXPECT_EQ(FindTextFromEnd(text, "AB", kNoStart, true), last);
  EXPECT_EQ(FindTextFromEnd(text, "ab", length - 61), last);
  EXPECT_EQ(FindTextFromEnd(text, "ab", length - 62), last - 64);
  // D0 followed by 'a' occurs at every piece boundary, but there D0 is always a second byte.
  EXPECT_EQ(FindTextFromEnd(text, "\xD0\x61"), -1);
}

struct CountCase {
  const char* text;
  std::int64_t count;
  const char* expected;
};

TEST(TextHeadTest, TakesTheFirstBytes) {
  const CountCase cases[] = {
      {"abc", 2, "ab"},
      {"abc", 3, "abc"},
      {"abc", 4, "abc"},
      {"abc", kMax, "abc"},
      {"abc", 0, ""},
      {"abc", -1, ""},
      {"abc", kMin, ""},
      {"", 5, ""},
      // Counts bytes, so it may cut a two-byte character in half.
      {"\xD6\xD0\xCE\xC4", 1, "\xD6"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.count);
    EXPECT_EQ(TextHead(c.text, c.count).View(), c.expected);
  }
}

TEST(TextTailTest, TakesTheLastBytes) {
  const CountCase cases[] = {
      {"abc", 2, "bc"},     {"abc", 3, "abc"}, {"abc", 5, "abc"},
      {"abc", kMax, "abc"}, {"abc", 0, ""},    {"abc", -3, ""},
      {"abc", kMin, ""},    {"", 1, ""},       {"\xD6\xD0\xCE\xC4", 3, "\xD0\xCE\xC4"},
  };
  for (const CountCase& c : cases) {
    SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.count);
    EXPECT_EQ(TextTail(c.text, c.count).View(), c.expected);
  }
}

TEST(TextSliceTest, TakesAtMostCountBytesFromAPositionInsideTheText) {
  struct Case {
    std::int64_t start;
    std::int64_t count;
    const char* expected;
  };
  const Case cases[] = {
      {2, 3, "bcd"}, {1, 6, "abcdef"}, {4, 100, "def"}, {6, 1, "f"},   {2, kMax, "bcdef"},
      {7, 1, ""},    {0, 3, ""},       {-1, 3, ""},     {kMin, 1, ""}, {kMax, 1, ""},
      {2, 0, ""},    {2, -1, ""},      {2, kMin, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.start << ", " << c.count);
    EXPECT_EQ(TextSlice("abcdef", c.start, c.count).View(), c.expected);
  }
  EXPECT_EQ(TextSlice(Text(), 1, 1).View(), "");
  EXPECT_EQ(TextSlice("\xD6\xD0\xCE\xC4", 2, 2).View(), "\xD0\xCE");
}

TEST(ReplaceTextTest, ReplacesEveryOccurrenceWalkingCharacters) {
  struct Case {
    const char* what;
    const char* text;
    const char* sought;
    const char* replacement;
    bool ignoreCase;
    const char* expected;
  };
  const Case cases[] = {
      {"every occurrence", "a-b-c", "-", "+", false, "a+b+c"},
      {"removal", "a-b-c", "-", "", false, "abc"},
      {"longer replacement", "a-b", "-", "<->", false, "a<->b"},
      {"no occurrence", "abc", "x", "y", false, "abc"},
      {"sought longer than text", "abc", "abcd", "x", false, "abc"},
      {"empty sought gives a copy", "abc", "", "x", false, "abc"},
      {"empty text", "", "a", "x", false, ""},
      // Matches are taken from the start and never overlap.
      {"no overlaps", "aaa", "aa", "b", false, "ba"},
      // The replacement is not searched again, so this ends.
      {"replacement holds sought", "aa", "a", "aa", false, "aaaa"},
      {"two-byte characters", "\xD6\xD0\xCE\xC4\xD6\xD0\xCE\xC4", "\xCE\xC4", "\xD7\xD6", false,
       "\xD6\xD0\xD7\xD6\xD6\xD0\xD7\xD6"},
      {"second byte is not replaced", "\x81\x41\x41", "A", "b", false, "\x81\x41\x62"},
      {"straddling bytes are not replaced", "\xB0\xD6\xD0\xA1", "\xD6\xD0", "x", false,
       "\xB0\xD6\xD0\xA1"},
      // After a match the walk goes on at the first byte after it, which counts as a character
      // start: B0 B0 B0 holds three matches of B0, not B0 B0 and a lone B0.
      {"walk resumes after the matched bytes", "\xB0\xB0\xB0", "\xB0", "x", false, "xxx"},
      {"dangling lead byte replaced", "a\x81", "\x81", "x", false, "ax"},
      {"dangling lead byte kept", "a\x81", "a", "x", false, "x\x81"},
      {"dangling lead byte, longer sought", "a\x81", "\x81\x41", "x", false, "a\x81"},
      {"ignore case", "Say HELLO hello", "hello", "hi", true, "Say hi hi"},
      {"exact case", "Say HELLO hello", "hello", "hi", false, "Say HELLO hi"},
      {"ignore case folds a second byte", "\x81\x61", "\x81\x41", "x", true, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ReplaceText(c.text, c.sought, c.replacement, c.ignoreCase).View(), c.expected);
  }
  // Without a replacement the occurrences are removed.
  EXPECT_EQ(ReplaceText("a-b-c", "-").View(), "abc");
}

TEST(ReplaceTextTest, LargeTextsWithManyOccurrences) {
  const Text text(Repeat("x" + kFiller + "a", kPieces));
  EXPECT_EQ(ReplaceText(text, "x", "yz").View(), Repeat("yz" + kFiller + "a", kPieces));
  EXPECT_EQ(ReplaceText(text, "X", "", true).View(), Repeat(kFiller + "a", kPieces));
  // D0 a ends every piece but never starts a character.
  EXPECT_EQ(ReplaceText(text, "\xD0\x61", "!").View(), text.View());
}

TEST(SplitTextTest, CutsAtEverySeparatorKeepingInnerEmptyPieces) {
  struct Case {
    const char* what;
    const char* text;
    const char* separator;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      // A trailing separator adds no empty piece; inner empty pieces stay.
      {"inner empty, trailing separator", "a;;b;", ";", {"a", "", "b"}},
      {"empty text", "", ";", {}},
      {"empty text, empty separator", "", "", {}},
      {"empty separator gives the whole text", "a;b", "", {"a;b"}},
      {"no separator in text", "abc", ";", {"abc"}},
      {"leading separator", ";a", ";", {"", "a"}},
      {"only a separator", ";", ";", {""}},
      {"two separators", ";;", ";", {"", ""}},
      {"CR LF lines", "a\r\nb\r\n", "\r\n", {"a", "b"}},
      {"lone LF is no separator", "a\nb\r\nc", "\r\n", {"a\nb", "c"}},
      {"pieces do not overlap", "aaa", "aa", {"", "a"}},
      {"two-byte separator", "\xBC\xD7\xA3\xAC\xD2\xD2", "\xA3\xAC", {"\xBC\xD7", "\xD2\xD2"}},
      // 81 3B is one character: its ';' is not a separator.
      {"second byte is not a separator", "\x81;a;b", ";", {"\x81;a", "b"}},
      {"straddling bytes are not a separator",
       "\xB0\xA3\xAC\xA1",
       "\xA3\xAC",
       {"\xB0\xA3\xAC\xA1"}},
      {"dangling lead byte as a piece", "a;\x81", ";", {"a", "\x81"}},
      {"dangling lead byte as separator", "a\x81", "\x81", {"a"}},
      {"dangling lead byte, longer separator", "a\x81", "\x81\x41", {"a\x81"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(AsStrings(SplitText(c.text, c.separator)), c.expected);
  }
}

TEST(SplitTextTest, LargeTextsWithManyPieces) {
  const std::string piece = "a" + kFiller;
  const Text text(Repeat(piece + ";", kPieces));
  const TextArray items = SplitText(text, ";");
  ASSERT_EQ(ElementCount(items), static_cast<std::int64_t>(kPieces));
  std::size_t wrong = 0;
  for (const Text& item : items) wrong += item.View() != piece ? 1 : 0;
  EXPECT_EQ(wrong, 0u);
  // D0 ; ends every piece, but D0 is a second byte there: no cut at all.
  EXPECT_EQ(ElementCount(SplitText(text, "\xD0;")), 1);
}

TEST(TrimTextTest, RemovesSpacesAndIdeographicSpacesFromBothEnds) {
  struct Case {
    const char* what;
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"spaces", "  a b  ", "a b"},
      {"ideographic spaces", "\xA1\xA1x\xA1\xA1", "x"},
      {"mixture", " \xA1\xA1 \xA1\xA1x \xA1\xA1 ", "x"},
      {"inner blanks stay", "a \xA1\xA1 b", "a \xA1\xA1 b"},
      {"only blanks", " \xA1\xA1 ", ""},
      {"empty", "", ""},
      {"nothing to trim", "\xD6\xD0", "\xD6\xD0"},
      // A tab is not a blank: it ends the trimming and stays.
      {"tab at the start", "\t a ", "\t a"},
      {"CR LF stay", " a\r\n", "a\r\n"},
      // A1 A2 is a character, not an ideographic space.
      {"other A1 character stays", "\xA1\xA2", "\xA1\xA2"},
      {"dangling lead byte", "a\x81", "a"},
      {"only a dangling lead byte", "\x81", ""},
      // Walking characters, B0 A1 is one character and the last A1 dangles: the ending A1 A1
      // bytes are not an ideographic space.
      {"ideographic space bytes across a character", "\xB0\xA1\xA1", "\xB0\xA1"},
      {"ideographic space after a character", "x\xB0\xA1\xA1\xA1", "x\xB0\xA1"},
      {"ideographic space then dangling A1", "\xA1\xA1\xA1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(TrimText(c.text).View(), c.expected);
  }
}

TEST(TrimTextTest, LargeRunsOfBlanks) {
  const Text text(Repeat(" ", 1 << 19) + Repeat("\xA1\xA1", 1 << 19) + "\xD6\xD0" +
                  Repeat("\xA1\xA1 ", 1 << 19));
  EXPECT_EQ(TrimText(text).View(), "\xD6\xD0");
}

TEST(TextToBytesTest, HoldsTheTextsBytesWithoutTerminator) {
  const Bytes bytes = TextToBytes("a\xD6\xD0");
  EXPECT_EQ(bytes.View(), "a\xD6\xD0"sv);
  EXPECT_EQ(bytes.Size(), 3);
  EXPECT_TRUE(TextToBytes(Text()).Empty());
}

TEST(BytesToTextTest, TakesTheBytesUpToTheFirstNul) {
  struct Case {
    std::string_view bytes;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a\xD6\xD0"sv, "a\xD6\xD0"sv},
      {"ab\0cd\0"sv, "ab"sv},
      {"\0ab"sv, ""sv},
      {""sv, ""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.bytes));
    EXPECT_EQ(BytesToText(Bytes::FromView(c.bytes)).View(), c.expected);
  }
}

TEST(ReplaceBytesTest, ReplacesByteSequencesUpToTheMaximum) {
  struct Case {
    const char* what;
    std::string_view bytes;
    std::string_view sought;
    std::string_view replacement;
    std::optional<std::int64_t> maximum;
    std::string_view expected;
  };
  const Case cases[] = {
      {"NUL bytes sought", "a\0b\0c"sv, "\0"sv, "--"sv, std::nullopt, "a--b--c"sv},
      {"NUL bytes in sought and replacement", "x\0\0y\0\0"sv, "\0\0"sv, "\0"sv, std::nullopt,
       "x\0y\0"sv},
      {"NUL bytes as replacement", "abab"sv, "ab"sv, "\0"sv, std::nullopt, "\0\0"sv},
      {"maximum 1 replaces only the first", "aXaXa"sv, "X"sv, "-"sv, 1, "a-aXa"sv},
      {"maximum 2", "aXaXaXa"sv, "X"sv, "-"sv, 2, "a-a-aXa"sv},
      {"maximum 0 gives a copy", "aXaXa"sv, "X"sv, "-"sv, 0, "aXaXa"sv},
      {"negative maximum replaces all", "aXaXa"sv, "X"sv, "-"sv, -1, "a-a-a"sv},
      {"smallest maximum replaces all", "aXaXa"sv, "X"sv, "-"sv, kMin, "a-a-a"sv},
      {"maximum above the count", "aXaXa"sv, "X"sv, "-"sv, kMax, "a-a-a"sv},
      {"no maximum replaces all", "aXaXa"sv, "X"sv, "-"sv, std::nullopt, "a-a-a"sv},
      {"empty input", ""sv, "a"sv, "b"sv, std::nullopt, ""sv},
      {"empty sought gives a copy", "abc"sv, ""sv, "x"sv, std::nullopt, "abc"sv},
      {"sought longer than input", "abc"sv, "abcd"sv, "x"sv, std::nullopt, "abc"sv},
      {"no overlaps", "aaa"sv, "aa"sv, "b"sv, std::nullopt, "ba"sv},
      {"replacement holds sought", "aa"sv, "a"sv, "aa"sv, std::nullopt, "aaaa"sv},
      // Raw bytes have no characters: the second byte of 81 41 is replaced like any other.
      {"no character walk", "\x81\x41"sv, "A"sv, "x"sv, std::nullopt, "\x81x"sv},
      {"everything removed", "XX"sv, "X"sv, ""sv, std::nullopt, ""sv},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Bytes result = ReplaceBytes(Bytes::FromView(c.bytes), Bytes::FromView(c.sought),
                                      Bytes::FromView(c.replacement), c.maximum);
    EXPECT_EQ(result.View(), c.expected);
  }
}

TEST(ReplaceBytesTest, LargeBuffersWithManyOccurrences) {
  const std::string rest(63, 'a');
  const Bytes bytes = Bytes::FromView(Repeat("\0"s + rest, kPieces));
  EXPECT_EQ(ReplaceBytes(bytes, Bytes::FromView("\0"sv), Bytes::FromView("\0\0"sv)).View(),
            Repeat("\0\0"s + rest, kPieces));
  // All but the last occurrence.
  EXPECT_EQ(ReplaceBytes(bytes, Bytes::FromView("\0"sv), Bytes::FromView("-"sv),
                         static_cast<std::int64_t>(kPieces) - 1)
                .View(),
            Repeat("-" + rest, kPieces - 1) + "\0"s + rest);
}

}  // namespace
}  // namespace vantorel
