/*
 * Checks the number and text helpers. NumberToText writes integers in full and doubles with at
 * most 13 significant digits. TextToInteger reads a leading signed decimal, clamped to the 32-bit
 * range. RepeatText and SpaceText build repeated text and give empty text for counts below one.
 */
#include "time/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace vantorel {
namespace {

TEST(NumberToTextTest, WritesIntegersAndDoublesAsPrintfWould) {
  EXPECT_EQ(NumberToText(std::int32_t{7}), Text("7"));
  EXPECT_EQ(NumberToText(std::numeric_limits<std::int32_t>::min()), Text("-2147483648"));
  EXPECT_EQ(NumberToText(std::int64_t{1580531696}), Text("1580531696"));
  EXPECT_EQ(NumberToText(std::int64_t{99999999999}), Text("99999999999"));
  EXPECT_EQ(NumberToText(1580531696123.0), Text("1580531696123"));
  // Thirteen nines still fit in 13 significant digits; 1e13 would need fourteen, so it switches to
  // exponent form.
  EXPECT_EQ(NumberToText(9999999999999.0), Text("9999999999999"));
  EXPECT_EQ(NumberToText(1e13), Text("1e+13"));
  EXPECT_EQ(NumberToText(0.5), Text("0.5"));
  // The third is cut to 13 significant digits.
  EXPECT_EQ(NumberToText(-1.0 / 3), Text("-0.3333333333333"));
}

TEST(TextToIntegerTest, ReadsALeadingSignedNumber) {
  // Whitespace before the number is skipped, but a sign must touch its digits, so "- 8" reads as
  // 0. Values past either end of the 32-bit range clamp to that end.
  const std::pair<const char*, std::int32_t> cases[] = {
      {"1580531709", 1580531709},
      {"  \t\n42abc", 42},
      {"-7", -7},
      {"+8", 8},
      {"- 8", 0},
      {"", 0},
      {"    ", 0},
      {"abc", 0},
      {"2147483647", 2147483647},
      {"9999999999", 2147483647},
      {"-2147483648", -2147483648},
      {"-99999999999999999999", -2147483648},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(TextToInteger(Text(text)), expected) << text;
  }
}

TEST(RepeatTextTest, RepeatsAndGivesEmptyForNoCount) {
  EXPECT_EQ(RepeatText(3, Text("0")), Text("000"));
  EXPECT_EQ(RepeatText(2, Text("ab")), Text("abab"));
  EXPECT_EQ(RepeatText(0, Text("0")), Text());
  EXPECT_EQ(RepeatText(-2, Text("0")), Text());
  // Empty text repeated any number of times is still empty text.
  EXPECT_EQ(RepeatText(1'000'000'000'000, Text()), Text());
  EXPECT_EQ(SpaceText(4), Text("    "));
  // Fifty spaces, checked by length alone.
  EXPECT_EQ(SpaceText(50).Length(), 50);
  EXPECT_EQ(SpaceText(0), Text());
  EXPECT_EQ(SpaceText(-1), Text());
}

}  // namespace
}  // namespace vantorel
