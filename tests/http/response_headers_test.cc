/*
 * Tests DigestResponseHeaders with a table of cases. Each case gives a raw header block, the
 * caller's returned-cookie text, a merge flag and the submitted cookies, and each is converted to
 * GBK through TextFromUtf8. The test checks the status text, the returned cookies, whether a
 * redirect location was found and what it is, the submitted cookies as the call leaves them, and
 * how many times pending events ran. A scoped handler counts those runs, and it must be in place
 * before the call so that every run during the digest is counted.
 */
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "http/response_headers.h"
#include "platform/window/pending_events.h"
#include "text/code_page_conversion.h"
#include "text/text.h"

namespace vantorel {
namespace {

// The instantiation builds cases with designated initialisers, which C++ requires in declaration
// order, so reordering these fields breaks every case that names more than one of them.
struct DigestCase {
  const char* name;
  std::string block;  // UTF-8; Chinese goes in as GBK
  // The caller's own returned-cookie text, which the digest extends: "x=0; " plus a cookie c=3
  // gives "x=0; c=3".
  std::string returnedCookies = "";
  // When true, the response's cookies replace same-named submitted ones and the merged list comes
  // back as the returned cookies.
  bool merge = true;
  // Passed in as a mutable Text, because a merge rewrites it; its state after the call is compared
  // with submittedAfter.
  std::string submittedCookies = "";
  // Expected.
  std::string status = "200 OK";
  // Compared with the result's raw bytes without conversion, so only ASCII expectations are
  // meaningful here.
  std::string cookies = "";
  // Unset means no usable Location line was taken, while an empty string means one was found with
  // an empty value, as in EmptyLocation.
  std::optional<std::string> location = std::nullopt;
  std::string submittedAfter = "";
  // For example, "HTTP/1.1 200 OK\r\n\r\n" holds the status line and the closing empty line, so 2;
  // a block with no line break at all counts 1; an empty block counts 0.
  int events = 0;  // one per line of the block, the closing empty line included
};

// gtest prints a failing parameter through this, so a case shows up by its name instead of a byte
// dump of its fields.
void PrintTo(const DigestCase& c, std::ostream* os) {
  *os << c.name;
}

class DigestTest : public testing::TestWithParam<DigestCase> {};

TEST_P(DigestTest, ReadsStatusCookiesAndLocation) {
  const DigestCase& c = GetParam();
  int events = 0;
  // Counts every pending-event run that happens while this test body runs, including the runs
  // inside DigestResponseHeaders.
  platform::ScopedPendingEventsHandler counter([&events] { ++events; });
  // Not const: with merge set, the digest writes the merged cookie list back into this text.
  Text submitted = TextFromUtf8(c.submittedCookies);
  const ResponseHeaderResults results = DigestResponseHeaders(
      TextFromUtf8(c.block), TextFromUtf8(c.returnedCookies), c.merge, submitted);
  // The expected status goes through the same GBK conversion, so a Chinese reason phrase is
  // compared as GBK bytes on both sides.
  EXPECT_EQ(results.statusText.View(), TextFromUtf8(c.status).View());
  EXPECT_EQ(results.returnedCookies.View(), c.cookies);
  // ASSERT, not EXPECT, so that the dereference below is never reached when the result has no
  // location but the case expects one.
  ASSERT_EQ(results.redirectLocation.has_value(), c.location.has_value());
  if (c.location) {
    EXPECT_EQ(results.redirectLocation->View(), *c.location);
  }
  EXPECT_EQ(submitted.View(), c.submittedAfter);
  EXPECT_EQ(events, c.events);
}

// The name generator uses each case's name, so names must be unique and contain only letters,
// digits or underscores, or gtest rejects the suite.
INSTANTIATE_TEST_SUITE_P(
    Blocks, DigestTest,
    testing::Values(
        DigestCase{.name = "Ok", .block = "HTTP/1.1 200 OK\r\n\r\n", .events = 2},
        DigestCase{.name = "NotFound",
                   .block = "HTTP/1.0 404 Not Found\r\nServer: t\r\n\r\n",
                   .status = "404 Not Found",
                   .events = 3},
        DigestCase{.name = "ChineseReason",
                   .block = "HTTP/1.1 403 禁止访问\r\n\r\n",
                   .status = "403 禁止访问",
                   .events = 2},
        // Without a line break after byte 10, or with one right at it, there is no status text.
        DigestCase{.name = "NoLineBreak", .block = "HTTP/1.1 200 OK", .status = "", .events = 1},
        DigestCase{
            .name = "BreakAtByteTen", .block = "HTTP/1.1 \r\n\r\n", .status = "", .events = 2},
        DigestCase{.name = "EmptyBlock", .block = "", .status = "", .events = 0},
        DigestCase{.name = "CookieWithAttributes",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/; HttpOnly\r\n\r\n",
                   .cookies = "a=1",
                   .events = 3},
        DigestCase{.name = "CookieWithoutSemicolon",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: b=2\r\n\r\n",
                   .cookies = "b=2",
                   .events = 3},
        DigestCase{.name = "TwoCookies",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/; HttpOnly\r\n"
                            "Set-Cookie: b=2\r\n\r\n",
                   .cookies = "a=1; b=2",
                   .events = 4},
        // The blank before ";" goes with the trim.
        DigestCase{.name = "BlankBeforeSemicolon",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: c=3 ;path=/\r\n\r\n",
                   .cookies = "c=3",
                   .events = 3},
        // Names compare exactly: lower case, or no blank after the colon, is not a Set-Cookie.
        DigestCase{.name = "LowerCaseSetCookieIgnored",
                   .block = "HTTP/1.1 200 OK\r\nset-cookie: d=4\r\n\r\n",
                   .events = 3},
        DigestCase{.name = "SetCookieWithoutBlankIgnored",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie:e=5\r\n\r\n",
                   .events = 3},
        // An empty cookie still leaves its separator between its neighbours.
        DigestCase{.name = "EmptyCookieBetweenOthers",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: ; path=/\r\n"
                            "Set-Cookie: b=2\r\n\r\n",
                   .cookies = "a=1; ; b=2",
                   .events = 5},
        // A cookie holding a control character is dropped with its separator: sent back, a lone
        // CR would end the Cookie line and start a header line of its own.
        DigestCase{
            .name = "CookieWithControlCharacterDropped",
            .block = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nSet-Cookie: sess=abc\rX-Evil: 1\r\n"
                     "Set-Cookie: t=\tx; path=/\r\nSet-Cookie: b=2\r\n\r\n",
            .cookies = "a=1; b=2",
            .events = 6},
        DigestCase{.name = "Location",
                   .block = "HTTP/1.1 302 Found\r\nLocation: /x?a=1\r\n\r\n",
                   .status = "302 Found",
                   .location = "/x?a=1",
                   .events = 3},
        DigestCase{.name = "LocationAnyCase",
                   .block = "HTTP/1.1 302 Found\r\nlocation: /y\r\n\r\n",
                   .status = "302 Found",
                   .location = "/y",
                   .events = 3},
        DigestCase{.name = "LocationWithoutBlank",
                   .block = "HTTP/1.1 302 Found\r\nLocation:/z\r\n\r\n",
                   .status = "302 Found",
                   .events = 3},
        DigestCase{.name = "LastLocationWins",
                   .block = "HTTP/1.1 302 Found\r\nLocation: /1\r\nContent-Location: /c\r\n"
                            "LOCATION: http://h.example/2\r\n\r\n",
                   .status = "302 Found",
                   .location = "http://h.example/2",
                   .events = 5},
        DigestCase{.name = "EmptyLocation",
                   .block = "HTTP/1.1 302 Found\r\nLocation: \r\n\r\n",
                   .status = "302 Found",
                   .location = "",
                   .events = 3},
        // Merging: the response's cookie replaces the submitted one of its name, in both texts.
        DigestCase{.name = "Merged",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: a=2\r\n\r\n",
                   .submittedCookies = "a=1; s=9",
                   .cookies = "a=2; s=9",
                   .submittedAfter = "a=2; s=9",
                   .events = 3},
        DigestCase{.name = "NotMerged",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: a=2\r\n\r\n",
                   .merge = false,
                   .submittedCookies = "a=1; s=9",
                   .cookies = "a=2",
                   .submittedAfter = "a=1; s=9",
                   .events = 3},
        // With nothing set, a merge hands the submitted cookies back as the returned ones.
        DigestCase{.name = "MergedWithoutNewCookies",
                   .block = "HTTP/1.1 200 OK\r\n\r\n",
                   .submittedCookies = "s=9",
                   .cookies = "s=9",
                   .submittedAfter = "s=9",
                   .events = 2},
        DigestCase{.name = "MergeDeletes",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: s=deleted; path=/\r\n\r\n",
                   .submittedCookies = "a=1; s=9",
                   .cookies = "a=1",
                   .submittedAfter = "a=1",
                   .events = 3},
        // The caller's own value is extended, never cleared.
        DigestCase{.name = "CallersValueExtended",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n\r\n",
                   .returnedCookies = "x=0; ",
                   .cookies = "x=0; c=3",
                   .events = 3},
        // A caller's value without a trailing separator is kept apart from the new cookies.
        DigestCase{.name = "CallersValueWithoutSeparator",
                   .block = "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\nSet-Cookie: d=4\r\n\r\n",
                   .returnedCookies = "x=0",
                   .cookies = "x=0; c=3; d=4",
                   .events = 4},
        DigestCase{.name = "CallersTrailingSeparatorRemoved",
                   .block = "HTTP/1.1 200 OK\r\n\r\n",
                   .returnedCookies = "x=0; ",
                   .cookies = "x=0",
                   .events = 2},
        DigestCase{.name = "CallersValueKeptWithoutCookies",
                   .block = "HTTP/1.1 200 OK\r\n\r\n",
                   .returnedCookies = "x=0",
                   .cookies = "x=0",
                   .events = 2}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vantorel
