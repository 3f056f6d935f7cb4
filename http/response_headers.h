// Digesting a response header block: the status text, the cookies the server set and the redirect
// target, and merging the collected cookies with the submitted ones.
//
// The block is the final response's raw header block in code page 936, status line first, lines
// separated by CR LF. Pure text work apart from the pending-events call made once per line, on
// the GUI thread (see platform/pending_events.h).
#pragma once

#include <optional>

#include "text/text.h"

namespace vantorel {

struct ResponseHeaderResults {
  Text statusText;                       // from byte 10 of the status line up to its CR LF
  Text returnedCookies;                  // the caller's value with the collected cookies appended
  std::optional<Text> redirectLocation;  // the last "Location: " line's value, if any
};

// The status text of `block`: its status line from byte 10 (after "HTTP/1.x ") up to the line's
// CR LF, the code and the reason. What DigestResponseHeaders gives as statusText; pure, no
// pending events.
Text StatusTextOfBlock(const Text& block);

// Reads `block`. `returnedCookies` is the caller's value, which the collected cookies extend.
// When `mergeReturnedCookies` is set and `submittedCookies` is not empty, the collected cookies
// are merged into it and the result is both the new `submittedCookies` and the returned cookies.
ResponseHeaderResults DigestResponseHeaders(const Text& block, Text returnedCookies,
                                            bool mergeReturnedCookies, Text& submittedCookies);

}  // namespace vantorel
