// Feeds arbitrary bytes to the response side of a page request, as a server would send them:
// the whole answer, status line, header block, body, chunking and where it breaks off, through
// AccessPage and the real libcurl transport. A loopback server in the process (scripted_server.h)
// writes each answer and closes the connection, so libcurl's head and body parsing, interim
// responses, the transport's read loop, cookies, redirects and the digest of the final header
// block all run on what the input holds.
//
// Input: one byte of request options, then up to four answers cut at 0xFF 0x00 pairs, handed to
// the requests in the order they arrive (a followed redirect asks again). The server is named as
// the request's proxy, so whatever address a Location names, every request reaches it and
// nothing else: no name is looked up and nothing leaves the machine.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "fuzz/scripted_server.h"
#include "http/access_page.h"
#include "text/bytes.h"
#include "text/text.h"

namespace {

// The bits of the options byte.
constexpr std::uint8_t kNoRedirect = 1 << 0;
constexpr std::uint8_t kSubmitCookies = 1 << 1;  // also switches the transport's cookie engine on
constexpr std::uint8_t kMergeCookies = 1 << 2;
constexpr std::uint8_t kMethodShift = 3;  // two bits: GET, POST with a body, HEAD, DELETE
constexpr std::uint8_t kSecure = 1 << 5;  // https: the proxy is asked for a tunnel first
constexpr std::uint8_t kCookiesReturnedBefore = 1 << 6;
constexpr std::uint8_t kConnectionClose = 1 << 7;

constexpr std::int32_t kMethods[] = {0, 1, 2, 5};  // indexes into AccessPage's verb table

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel;
  if (size < 1) return 0;
  const std::uint8_t options = data[0];
  const fuzz::Pieces p =
      fuzz::Split(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));

  fuzz::ScriptedServer& server = fuzz::ScriptedServer::Instance();
  if (server.port() == 0) return 0;
  server.Script({p.part[0], p.part[1], p.part[2], p.part[3]});

  const std::string authority = "127.0.0.1:" + std::to_string(server.port());
  Text submittedCookies = (options & kSubmitCookies) ? "sid=1; theme=dark" : "";
  Text returnedCookies = (options & kCookiesReturnedBefore) ? "old=1" : "";
  Text responseHeaders;
  Text redirectLocation;
  Text statusText;
  Text failureDetail;
  Bytes responseBytes;
  const std::int32_t method = kMethods[(options >> kMethodShift) & 3];
  AccessPage({
      .url = JoinTexts((options & kSecure) ? "https://" : "http://", authority, "/page?q=1"),
      .method = method,
      .postText = method == 1 ? "a=1&b=2" : "",
      .submittedCookies = &submittedCookies,
      .returnedCookies = &returnedCookies,
      .extraHeaders = (options & kConnectionClose) ? "Connection: close" : "",
      .responseHeaders = &responseHeaders,
      .noRedirect = (options & kNoRedirect) != 0,
      .proxy = Text(authority),
      .timeoutSeconds = 1,
      .redirectLocation = &redirectLocation,
      .statusText = &statusText,
      .responseBytes = &responseBytes,
      .mergeReturnedCookies = (options & kMergeCookies) != 0,
      .failureDetail = &failureDetail,
  });

  // Every connection of this input is served before the next input scripts its answers.
  server.Fence();
  return 0;
}
