// What only the libcurl backend does, beyond the family's contract (which its tests check against
// this backend too): the words its failures leave (libcurl's own, or the backend's for its own
// time limits), the bound of its body buffer, the body of a refused redirect that libcurl drops,
// and its being the transport in use when no other is installed.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "platform/transport/curl/curl_transfer.h"
#include "platform/transport/curl/curl_transport.h"
#include "platform/transport/http_transport.h"
#include "tests/platform/transport/transport_test_support.h"
#include "tests/support/loopback_server.h"

namespace vantorel::platform {
namespace {

using transport_test::Call;
using transport_test::FailingTransport;
using transport_test::Narrow;
using transport_test::Outcome;
using transport_test::Perform;
using transport_test::To;
using transport_test::Trickle;
using transport_test::Wide;

using loopback::Authority;
using loopback::Origin;

// The libcurl backend installed as the transport in use, whatever the default is.
class CurlBackend : public testing::Test {
 private:
  ScopedHttpTransport scope_{DefaultCurlTransport()};
};

// A failure's message is libcurl's, or for a stall or the request's time up the backend's own,
// and reads the same each time: no elapsed time, no TLS library version, the system's reason for
// a refused connection, and the step a request's time ran out in.
TEST_F(CurlBackend, FailuresLeaveLibcurlsWordsAsTheMessage) {
  const INTERNET_PORT closed = loopback::ClosedPort();
  struct Case {
    const char* name;
    Call call;
    std::string message;
  };
  Case cases[] = {
      {"connection refused", To(closed, u"/"),
       "Failed to connect to 127.0.0.1 port " + std::to_string(closed) + ": Connection refused"},
      {"TLS answered with garbage", To(loopback::Garbage(), u"/", /*secure=*/true),
       "error:0A00010B:SSL routines::wrong version number"},
      {"HTTP answered with garbage", To(loopback::Garbage(), u"/"),
       "Received HTTP/0.9 when not allowed"},
      {"closed without an answer", To(Origin(), u"/close"), "Empty reply from server"},
      {"head cut", To(Origin(), u"/headcut"),
       "The connection closed before the response was complete"},
      {"TLS handshake never answered", To(loopback::Silent(), u"/", /*secure=*/true),
       "SSL connection timeout"},
      {"head never comes", To(Origin(), u"/stall"), "Nothing received for 1000 ms"},
      {"body cut", To(Origin(), u"/cut"), "transfer closed with 99000 bytes remaining to read"},
      {"body stops", To(Origin(), u"/stallbody"), "Nothing received for 1000 ms"},
      {"malformed chunk", To(Origin(), u"/badchunk"),
       "Illegal or missing hexadecimal sequence in chunked-encoding"},
      {"request body trickles", Trickle(u"/trickleread"),
       "Request not sent within 4000 ms of the request's start"},
      {"head trickles", Trickle(u"/tricklehead"),
       "Response not complete within 4000 ms of the request's start"},
      {"body trickles", Trickle(u"/tricklebody"),
       "Response not complete within 4000 ms of the request's start"},
  };
  for (Case& c : cases) {
    c.call.timeoutMs = 1000;
    const Outcome outcome = Perform(c.call);
    EXPECT_EQ(Narrow(outcome.failure.message), c.message) << c.name;
  }
}

// The backend holds at most its buffer's limit of body bytes that were not read yet, so a reader
// is never told of more than that at once, however fast the body comes.
TEST_F(CurlBackend, AvailableBodyStaysWithinTheBufferLimit) {
  constexpr std::size_t kSize = std::size_t{6} * 1024 * 1024;
  for (const std::u16string route : {u"/big/", u"/bigchunked/"}) {
    const Outcome outcome = Perform(To(Origin(), route + Wide(std::to_string(kSize))));
    ASSERT_TRUE(outcome.received) << Narrow(route);
    EXPECT_EQ(outcome.body.size(), kSize) << Narrow(route);
    EXPECT_LE(outcome.largestAvailable, curl_backend::kBodyBufferLimit) << Narrow(route);
  }
}

// A redirect from https to http is not followed and its response is the final one; libcurl has
// already dropped that response's body by then.
TEST_F(CurlBackend, RefusedRedirectKeepsNoBody) {
  const Outcome outcome = Perform(To(
      loopback::TlsOrigin(), u"/location?to=http%3A%2F%2F" + Wide(Authority(Origin())) + u"%2Fnul",
      /*secure=*/true));
  ASSERT_TRUE(outcome.received);
  EXPECT_TRUE(outcome.head.starts_with("HTTP/1.1 302 Found\r\n")) << outcome.head;
  EXPECT_EQ(outcome.body, "");
}

// Without a scope the libcurl backend is the transport in use, and it is again once the last
// scope has ended.
TEST(CurlDefault, IsTheTransportInUseOutsideAnyScope) {
  EXPECT_EQ(&CurrentHttpTransport(), &DefaultCurlTransport());
  {
    FailingTransport installed;
    ScopedHttpTransport scope(installed);
    EXPECT_EQ(&CurrentHttpTransport(), &installed);
  }
  EXPECT_EQ(&CurrentHttpTransport(), &DefaultCurlTransport());
}

}  // namespace
}  // namespace vantorel::platform
