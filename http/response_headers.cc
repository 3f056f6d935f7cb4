#include "http/response_headers.h"

#include "http/cookie_merging.h"
#include "platform/window/pending_events.h"
#include "text/marker_extraction.h"
#include "text/text_array.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

// The status line is "HTTP/1.x " (nine bytes) followed by the code and the reason.
constexpr std::int64_t kStatusStart = 10;
constexpr std::int64_t kLocationPrefixLength = 10;  // "Location: "

// The cookie of one Set-Cookie line: up to its first ";" (attributes such as path and expiry are
// not kept), or the line without its "Set-Cookie:" when it has no ";".
Text CookieOfLine(const Text& line) {
  if (FindText(line, ";") != -1) return TrimText(TextBetween(line, "Set-Cookie:", ";"));
  return TrimText(ReplaceText(line, "Set-Cookie:", Text(), /*ignoreCase=*/true));
}

}  // namespace

Text StatusTextOfBlock(const Text& block) {
  const std::int64_t lineEnd = FindText(block, "\r\n", kStatusStart);
  return TextSlice(block, kStatusStart, lineEnd - kStatusStart);
}

ResponseHeaderResults DigestResponseHeaders(const Text& block, Text returnedCookies,
                                            bool mergeReturnedCookies, Text& submittedCookies) {
  ResponseHeaderResults results;
  results.statusText = StatusTextOfBlock(block);

  for (const Text& line : SplitText(block, "\r\n")) {
    // Header names compare exactly: a lower-case "set-cookie" line is not collected.
    if (TextLeftOf(line, ": ") == Text("Set-Cookie")) {
      // A cookie holding a control character (a lone CR that the line kept, say) is dropped: sent
      // back, it would break the next request's Cookie line in two.
      const Text cookie = CookieOfLine(line);
      if (!HoldsControlCharacter(cookie)) {
        // A caller's value that does not end in a separator (a trimmed earlier result, say) is
        // kept apart from the first new cookie instead of running into it.
        if (!returnedCookies.Empty() && !returnedCookies.View().ends_with("; ")) {
          returnedCookies.Append("; ");
        }
        returnedCookies += cookie;
        returnedCookies.Append("; ");
      }
    }
    if (FindText(TextHead(line, kLocationPrefixLength), "Location: ", 1, /*ignoreCase=*/true) ==
        1) {
      results.redirectLocation = TextSlice(line, kLocationPrefixLength + 1, TextLength(line));
    }
    platform::ProcessPendingEvents();
  }

  if (returnedCookies.View().ends_with("; ")) {
    returnedCookies = TextHead(returnedCookies, TextLength(returnedCookies) - 2);
  }
  if (mergeReturnedCookies && !submittedCookies.Empty()) {
    returnedCookies = MergeCookies(submittedCookies, returnedCookies);
  }
  results.returnedCookies = std::move(returnedCookies);
  return results;
}

}  // namespace vantorel
