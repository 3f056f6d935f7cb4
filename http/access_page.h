// AccessPage: the system's one routine for HTTP and HTTPS requests.
//
// One call performs one complete request through the transport (platform/http_transport.h) in
// its synchronous steps: it checks the platform, splits the address, opens a session with the
// proxy settings, sets one time-out for all four phases, connects, opens the request with its
// verb, sets credentials and options, adds the assembled header block, sends the body, waits for
// the response, reads the body, digests the response header block and turns the body into page
// text, re-decoded when the page declares a charset other than GBK. It returns the page text and
// hands its byproducts back through the caller's variables.
//
// Failures are results: the empty text, with a numbered status text (700 to 713) in statusText.
// Beside the status text, failureDetail says why the transport step failed: its last error as
// http/failure_detail.h words it (code, phrase, the transport's own words), or the empty text when
// the transport gave no cause. The two failures the call finds itself have a phrase and words of
// their own there: a request body longer than the transport's 32-bit length (711; nothing is
// sent) and a response body past maxBodyBytes (713). failureDetail is written with every
// numbered failure text and on no other path. An output is written only when the step that makes
// it is reached, and only when the caller gave a variable for it. All handles are closed, request
// then connection then session, on every path.
//
// A body that breaks off after the response arrived (a connection dropped, a length not met, a
// malformed chunk, no data in time) or passes maxBodyBytes is a failed read: the bytes that did
// arrive are still turned into the page text and handed back with the header block, cookies and
// redirect target, but statusText keeps "713 读取数据失败!"; the status line stays readable in
// responseHeaders. Only a body read to its end leaves the status line's text in statusText.
//
// Runs on the GUI thread and blocks it while the network is waited for. After the response has
// arrived it lets the GUI runtime process pending window events at fixed points, so a handler
// may run nested inside the call; nothing is shared between calls.
#pragma once

#include <cstdint>

#include "text/bytes.h"
#include "text/text.h"

namespace vantorel {

// The most response body bytes a call keeps unless told otherwise: far above any real page, and
// low enough that a server sending without end cannot take all of the machine's memory.
inline constexpr std::int64_t kDefaultMaxBodyBytes = std::int64_t{1} << 30;  // 1 GiB

// The parameters of AccessPage, in the system's order. Fill it with designated initializers:
//   AccessPage({.url = address, .method = 1, .postText = form, .statusText = &status});
// Inputs are values; outputs (and the cookie texts, which the call may rewrite) are pointers to
// the caller's variables, left null when the caller does not want them.
struct AccessPageParameters {
  Text url{};                        // 1: http or https address
  std::int32_t method = 0;           // 2: index into the method table; outside 0..7 is GET
  Text postText{};                   // 3: body, used only when postBytes is empty
  Text* submittedCookies = nullptr;  // 4: cookies to send; rewritten by a merge
  Text* returnedCookies = nullptr;   // 5: collected cookies are appended to its value
  Text extraHeaders{};               // 6: the caller's own header lines
  Text* responseHeaders = nullptr;   // 7: out: the raw response header block
  bool noRedirect = false;           // 8: do not follow redirects
  Text userName{};                   // 9: Basic credentials for the server
  Text password{};                   // 10
  Text proxy{};                      // 11: host:port, empty for none
  Text proxyUser{};                  // 12: Basic credentials for the proxy
  Text proxyPassword{};              // 13
  std::int32_t timeoutSeconds = 0;   // 14: per phase; less than 1 means 30 seconds
  Text* redirectLocation = nullptr;  // 15: out: the response's Location value
  Text* statusText = nullptr;        // 16: out: status code and reason, or a failure text
  Bytes* responseBytes = nullptr;    // 17: out: the raw body
  bool mergeReturnedCookies = true;  // 18: merge collected cookies with the submitted ones
  bool addDefaultHeaders = true;     // 19: add the default header set
  Bytes postBytes{};                 // 20: body as bytes; wins over postText when not empty
  bool normalizeNames = true;        // 21: capitalise header names
  Text* failureDetail = nullptr;     // out: why the failing transport step failed (see above)
  // The most body bytes kept; a body that goes on past them is read no further and fails with
  // 713, what was kept handed back. A negative limit keeps nothing, as 0 does.
  std::int64_t maxBodyBytes = kDefaultMaxBodyBytes;
};

Text AccessPage(const AccessPageParameters& parameters);

}  // namespace vantorel
