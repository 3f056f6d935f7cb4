// What every backend of the HTTP transport promises, tested through the HttpTransport interface
// alone against loopback servers, once for each backend the build has (transport_backends.h):
// the request on the wire, redirects and cookies, proxies and credentials, time-outs, where
// failures surface and the codes they leave, response heads and bodies, handles, address
// cracking, and the scoping of the transport in use. What only one backend does is tested beside
// that backend (curl/ for libcurl).
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/transport/http_transport.h"
#include "tests/platform/transport/transport_backends.h"
#include "tests/platform/transport/transport_test_support.h"
#include "tests/support/loopback_server.h"

namespace vantorel::platform {
namespace {

using namespace std::string_literals;
using transport_test::Call;
using transport_test::FailingTransport;
using transport_test::kIgnoreCertificateErrors;
using transport_test::Narrow;
using transport_test::Outcome;
using transport_test::Perform;
using transport_test::To;
using transport_test::TransportBackend;
using transport_test::TransportBackends;
using transport_test::Wide;

// The value of the first header line with this name (case as given) in a raw block.
std::string HeaderValue(const std::string& head, const std::string& name) {
  const std::size_t at = head.find("\r\n" + name + ": ");
  if (at == std::string::npos) return {};
  const std::size_t start = at + name.size() + 4;
  return head.substr(start, head.find("\r\n", start) - start);
}

// Loopback servers (tests/support/loopback_server.h): origin, TLS origin, silent server, proxy.
// The proxy is called by its full name, as one of the suites below is named Proxy too.
using loopback::Authority;
using loopback::ClosedPort;
using loopback::Origin;
using loopback::Silent;
using loopback::TlsOrigin;

// Each test runs with the backend of its parameter installed as the transport in use, so that the
// request driver (Perform) and the tests' own calls reach that backend through the interface.
class BackendTest : public testing::TestWithParam<TransportBackend> {
 protected:
  HttpTransport& Transport() const { return GetParam().transport(); }

 private:
  ScopedHttpTransport scope_{GetParam().transport()};
};

std::string BackendName(const testing::TestParamInfo<TransportBackend>& info) {
  return info.param.name;
}

// The suites of the contract, each run once for each backend: Backends/Suite.Test/<backend>.
using CrackUrl = BackendTest;
using RequestBytes = BackendTest;
using Failures = BackendTest;
using Responses = BackendTest;
using Redirects = BackendTest;
using Proxy = BackendTest;
using Credentials = BackendTest;
using Https = BackendTest;
using Handles = BackendTest;
using CurrentTransport = BackendTest;
const auto kEachBackend = testing::ValuesIn(TransportBackends());
INSTANTIATE_TEST_SUITE_P(Backends, CrackUrl, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, RequestBytes, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Failures, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Responses, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Redirects, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Proxy, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Credentials, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Https, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, Handles, kEachBackend, BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, CurrentTransport, kEachBackend, BackendName);

// ---------------------------------------------------------------------------------------------
// Address cracking.

// The two numbers next to each other, so that the record packs without holes.
struct CrackCase {
  const char* url;
  const char* schemeText;
  const char* host;
  INTERNET_SCHEME scheme;
  INTERNET_PORT port;
  const char* user;
  const char* password;
  const char* path;
  const char* extra;
};

// Cases are named by their address in the test listing, not by the bytes of the record.
void PrintTo(const CrackCase& crackCase, std::ostream* out) {
  *out << crackCase.url;
}

const CrackCase kCrackCases[] = {
    {"http://example.com", "http", "example.com", 1, 80, "", "", "", ""},
    {"HTTPS://Example.com/a/b?x=1#f", "HTTPS", "Example.com", 2, 443, "", "", "/a/b", "?x=1#f"},
    {"hTTp://h:8080/p", "hTTp", "h", 1, 8080, "", "", "/p", ""},
    {"https://h:1", "https", "h", 2, 1, "", "", "", ""},
    {"http://h:65535/", "http", "h", 1, 65535, "", "", "/", ""},
    {"http://h:/x", "http", "h", 1, 80, "", "", "/x", ""},
    {"http://user:pa:ss@h/p", "http", "h", 1, 80, "user", "pa:ss", "/p", ""},
    {"https://me@h:444/", "https", "h", 2, 444, "me", "", "/", ""},
    {"http://a@b@h/", "http", "h", 1, 80, "a@b", "", "/", ""},
    {"http://[::1]:8080/x", "http", "::1", 1, 8080, "", "", "/x", ""},
    {"https://[fe80::1:2]/", "https", "fe80::1:2", 2, 443, "", "", "/", ""},
    {"http://h?q=1/2", "http", "h", 1, 80, "", "", "", "?q=1/2"},
    {"http://h#frag", "http", "h", 1, 80, "", "", "", "#frag"},
    {"http://h/p#f?x", "http", "h", 1, 80, "", "", "/p", "#f?x"},
    {"http://中文.example/页?键=值", "http", "中文.example", 1, 80, "", "", "/页", "?键=值"},
};

// Every address against every backend; called directly, the transport in use is not involved.
class CrackUrlTest : public testing::TestWithParam<std::tuple<TransportBackend, CrackCase>> {};

TEST_P(CrackUrlTest, SplitsAsTheSystemCallDoes) {
  const auto& [backend, c] = GetParam();
  const std::u16string url = Wide(c.url);
  URL_COMPONENTS parts{};
  parts.dwStructSize = URL_COMPONENTS_SIZE_32;
  parts.dwSchemeLength = parts.dwHostNameLength = parts.dwUserNameLength = parts.dwPasswordLength =
      parts.dwUrlPathLength = parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  const bool ok =
      backend.transport().WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts);
  ASSERT_TRUE(ok) << c.url;
  const auto piece = [&](const char16_t* pointer, DWORD length) {
    // Pointers point into the given address.
    EXPECT_GE(pointer, url.data());
    EXPECT_LE(pointer + length, url.data() + url.size());
    return Narrow(std::u16string_view(pointer, length));
  };
  EXPECT_EQ(parts.nScheme, c.scheme) << c.url;
  EXPECT_EQ(piece(parts.lpszScheme, parts.dwSchemeLength), c.schemeText) << c.url;
  EXPECT_EQ(piece(parts.lpszHostName, parts.dwHostNameLength), c.host) << c.url;
  EXPECT_EQ(parts.nPort, c.port) << c.url;
  EXPECT_EQ(piece(parts.lpszUserName, parts.dwUserNameLength), c.user) << c.url;
  EXPECT_EQ(piece(parts.lpszPassword, parts.dwPasswordLength), c.password) << c.url;
  EXPECT_EQ(piece(parts.lpszUrlPath, parts.dwUrlPathLength), c.path) << c.url;
  EXPECT_EQ(piece(parts.lpszExtraInfo, parts.dwExtraInfoLength), c.extra) << c.url;
}

// The cases combined with the backends, backend outermost: test names end in the case's index in
// kCrackCases and the backend's name.
INSTANTIATE_TEST_SUITE_P(Addresses, CrackUrlTest,
                         testing::Combine(testing::ValuesIn(TransportBackends()),
                                          testing::ValuesIn(kCrackCases)),
                         [](const testing::TestParamInfo<CrackUrlTest::ParamType>& info) {
                           return std::to_string(info.index % std::size(kCrackCases)) + "_" +
                                  std::get<0>(info.param).name;
                         });

TEST_P(CrackUrl, RefusesWhatIsNotAnHttpAddress) {
  for (const char* text :
       {"example.com/x", "ftp://h/", "http:/h/", "http://", "http:///p", "http://:80/",
        "http://u@/", "http://h:0/", "http://h:65536/", "http://h:123456/", "http://h:8o/",
        "http://h h/", "http://[::1/", "http://[::1]x/", "http://[zz::1]/"}) {
    const std::u16string url = Wide(text);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = static_cast<DWORD>(-1);
    EXPECT_FALSE(Transport().WinHttpCrackUrl(url.c_str(), 0, 0, &parts)) << text;
  }
}

TEST_P(CrackUrl, CopiesIntoBuffersAndReportsTheSizeNeeded) {
  HttpTransport& transport = Transport();
  const std::u16string url = u"http://host.example:81/path?q";
  char16_t host[13];  // "host.example" and its NUL
  char16_t small[4];
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = host;
  parts.dwHostNameLength = 13;
  parts.lpszUrlPath = small;
  parts.dwUrlPathLength = 4;
  EXPECT_FALSE(transport.WinHttpCrackUrl(url.c_str(), 0, 0, &parts));
  EXPECT_EQ(parts.dwUrlPathLength, 6u);  // "/path" and its NUL
  EXPECT_EQ(std::u16string(host), u"host.example");
  EXPECT_EQ(parts.dwHostNameLength, 12u);

  char16_t path[6];
  parts.dwHostNameLength = 13;  // the call set it to what it copied
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = 6;
  EXPECT_TRUE(transport.WinHttpCrackUrl(url.c_str(), 0, 0, &parts));
  EXPECT_EQ(std::u16string(path), u"/path");
  EXPECT_EQ(parts.dwUrlPathLength, 5u);
  EXPECT_EQ(parts.nPort, 81);
  EXPECT_EQ(parts.lpszExtraInfo, nullptr);  // not asked for

  // An explicit length ends the address there; a wrong record size or any flag is refused.
  URL_COMPONENTS pointers{};
  pointers.dwStructSize = sizeof pointers;
  pointers.dwUrlPathLength = static_cast<DWORD>(-1);
  EXPECT_TRUE(transport.WinHttpCrackUrl(url.c_str(), 25, 0, &pointers));
  EXPECT_EQ(std::u16string_view(pointers.lpszUrlPath, pointers.dwUrlPathLength), u"/pa");
  pointers.dwStructSize = 0;
  EXPECT_FALSE(transport.WinHttpCrackUrl(url.c_str(), 0, 0, &pointers));
  pointers.dwStructSize = sizeof pointers;
  EXPECT_FALSE(transport.WinHttpCrackUrl(url.c_str(), 0, 0x10000000, &pointers));
}

// ---------------------------------------------------------------------------------------------
// What goes on the wire.

TEST_P(RequestBytes, CarryTheHeaderBlockAndOnlyFraming) {
  const std::string host = "Host: " + Authority(Origin()) + "\r\n";
  struct Case {
    std::optional<std::u16string> block;
    std::string expected;
  };
  const Case cases[] = {
      {std::nullopt, "GET /echo HTTP/1.1\r\n" + host + "\r\n"},
      {u"", "GET /echo HTTP/1.1\r\n" + host + "\r\n"},
      // Order and case kept, the empty value kept, empty and blank lines skipped, a tab inside a
      // value kept, UTF-8 for non-ASCII.
      {u"User-Agent: UA/1.0\r\nAccept: text/html, */*\r\nX-Empty:\r\n\r\nx-lower: MiXeD\r\n"
       u"Cookie: a=1; b=2\r\n \t \r\nX-Name: 名字\r\nX-Tab: a\tb\r\nConnection: keep-alive",
       "GET /echo HTTP/1.1\r\n" + host +
           "User-Agent: UA/1.0\r\nAccept: text/html, */*\r\nX-Empty:\r\nx-lower: MiXeD\r\n"
           "Cookie: a=1; b=2\r\nX-Name: 名字\r\nX-Tab: a\tb\r\nConnection: keep-alive\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Call call = To(Origin(), u"/echo");
    call.headers = c.block;
    const Outcome outcome = Perform(call);
    ASSERT_TRUE(outcome.received);
    EXPECT_EQ(outcome.body, c.expected);
  }
}

TEST_P(RequestBytes, BodyGoesWithContentLengthOnly) {
  const std::string host = "Host: " + Authority(Origin()) + "\r\n";
  // Large enough that a client would ask for 100-continue, with a NUL inside.
  std::string big(std::size_t{1536} * 1024, 'b');
  big[10] = '\0';
  struct Case {
    std::u16string verb;
    std::u16string block;
    std::string body;
    std::string expectedHead;
  };
  const Case cases[] = {
      {u"POST", u"X-A: 1", "a=1&b=\0x"s,
       "POST /echo HTTP/1.1\r\n" + host + "X-A: 1\r\nContent-Length: 8\r\n\r\n"},
      {u"POST", u"Content-Type: text/plain; charset=gbk\r\n", "",
       "POST /echo HTTP/1.1\r\n" + host +
           "Content-Type: text/plain; charset=gbk\r\nContent-Length: 0\r\n\r\n"},
      {u"PUT", u"X-A: 1", big,
       "PUT /echo HTTP/1.1\r\n" + host + "X-A: 1\r\nContent-Length: 1572864\r\n\r\n"},
      {u"DELETE", u"X-A: 1", "", "DELETE /echo HTTP/1.1\r\n" + host + "X-A: 1\r\n\r\n"},
      // The caller's own Content-Length goes as given, in its place, and stands for the body's.
      {u"POST", u"X-A: 1\r\nContent-Length: 3\r\nX-B: 2", "a=1",
       "POST /echo HTTP/1.1\r\n" + host + "X-A: 1\r\nContent-Length: 3\r\nX-B: 2\r\n\r\n"},
      {u"GET", u"Content-Length: 0", "",
       "GET /echo HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n"},
  };
  for (const Case& c : cases) {
    Call call = To(Origin(), u"/echo");
    call.verb = c.verb;
    call.headers = c.block;
    call.body = c.body;
    const Outcome outcome = Perform(call);
    ASSERT_TRUE(outcome.received) << Narrow(c.verb);
    EXPECT_EQ(outcome.body.size(), c.expectedHead.size() + c.body.size());
    EXPECT_EQ(outcome.body.substr(0, c.expectedHead.size()), c.expectedHead);
    EXPECT_TRUE(outcome.body.substr(c.expectedHead.size()) == c.body) << Narrow(c.verb);
  }
}

TEST_P(RequestBytes, HeadAwaitsNoBody) {
  Call call = To(Origin(), u"/echo");
  call.verb = u"HEAD";
  const Outcome outcome = Perform(call);
  ASSERT_TRUE(outcome.received);
  EXPECT_EQ(HeaderValue(outcome.head, "X-Request-Line"), "HEAD /echo HTTP/1.1");
  EXPECT_NE(HeaderValue(outcome.head, "Content-Length"), "0");  // announced, not sent
  EXPECT_EQ(outcome.body, "");
  EXPECT_FALSE(outcome.readFailed);
  EXPECT_LT(outcome.seconds, 5.0);
}

// A "#" in the object name is part of it (a pasted address in a query, with more query after it):
// it goes out escaped, and nothing after it is lost.
TEST_P(RequestBytes, TargetEscapesOnlyWhatHttpCannotCarry) {
  struct Case {
    std::u16string object;
    std::string requestLine;
  };
  const Case cases[] = {
      {u"/echo/a b/ü/%41/../x\t?q=x y&z=中&p=%2F#frag ment",
       "GET /echo/a%20b/%C3%BC/%41/../x%09?q=x%20y&z=%E4%B8%AD&p=%2F%23frag%20ment HTTP/1.1"},
      {u"/echo/api/ferrostock.php?url=https://h/p#frag&fs=1",
       "GET /echo/api/ferrostock.php?url=https://h/p%23frag&fs=1 HTTP/1.1"},
      {u"/echo/a#b?c#d#", "GET /echo/a%23b?c%23d%23 HTTP/1.1"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Perform(To(Origin(), c.object));
    ASSERT_TRUE(outcome.received) << Narrow(c.object);
    EXPECT_EQ(HeaderValue(outcome.head, "X-Request-Line"), c.requestLine);
  }
}

// ---------------------------------------------------------------------------------------------
// Where failures surface.

TEST_P(Failures, RefusedConnectionFailsTheSend) {
  const Outcome outcome = Perform(To(ClosedPort(), u"/"));
  EXPECT_FALSE(outcome.sent);
  EXPECT_LT(outcome.seconds, 5.0);
}

TEST_P(Failures, NoCompleteHeadFailsTheReceive) {
  for (const char16_t* object : {u"/close", u"/headcut"}) {
    const Outcome outcome = Perform(To(Origin(), object));
    EXPECT_TRUE(outcome.sent) << Narrow(object);
    EXPECT_FALSE(outcome.received) << Narrow(object);
  }
}

TEST_P(Failures, BrokenBodyFailsAReadAfterWhatArrived) {
  struct Case {
    const char16_t* object;
    std::string arrived;
  };
  for (const Case& c : {Case{u"/cut", std::string(1000, 'x')}, Case{u"/badchunk", "hello"}}) {
    const Outcome outcome = Perform(To(Origin(), c.object));
    ASSERT_TRUE(outcome.received) << Narrow(c.object);
    EXPECT_EQ(outcome.body, c.arrived) << Narrow(c.object);
    EXPECT_TRUE(outcome.readFailed) << Narrow(c.object);
    EXPECT_TRUE(outcome.head.starts_with("HTTP/1.1 200 OK\r\n")) << outcome.head;
  }
}

// Each stall is given one second; the step that waits must give up after about that long.
TEST_P(Failures, StallsEndAfterTheirTimeOut) {
  std::string unread(std::size_t{16} * 1024 * 1024, 'u');  // more than the socket buffers take
  struct Case {
    const char* name = nullptr;
    Call call;
    bool sent = false;
    bool received = false;
  };
  Case cases[] = {
      {"head never comes", To(Origin(), u"/stall"), true, false},
      {"server silent", To(Silent(), u"/"), true, false},
      {"TLS handshake never answered", To(Silent(), u"/", /*secure=*/true), false, false},
      {"body stops", To(Origin(), u"/stallbody"), true, true},
      {"request body never read", To(Origin(), u"/noread"), false, false},
  };
  cases[4].call.verb = u"POST";
  cases[4].call.body = unread;
  for (Case& c : cases) {
    c.call.timeoutMs = 1000;
    const Outcome outcome = Perform(c.call);
    EXPECT_EQ(outcome.sent, c.sent) << c.name;
    EXPECT_EQ(outcome.received, c.received) << c.name;
    EXPECT_GE(outcome.seconds, 0.8) << c.name;
    EXPECT_LE(outcome.seconds, 5.0) << c.name;
    if (c.received) {
      EXPECT_EQ(outcome.body, "abc");
      EXPECT_TRUE(outcome.readFailed);
    }
  }
}

// A server that takes or sends a little now and then never stalls a phase; the request as a whole
// still ends as a time-out once the four phases' time-outs have passed together (4 s here),
// wherever it is then: sending the body, waiting for the rest of the head, or reading the body.
TEST_P(Failures, TrickleEndsWithinTheSumOfThePhaseTimeOuts) {
  struct Case {
    const char16_t* object;
    bool sent;      // the time ran out after the request went out
    bool received;  // and after the head arrived, so a read fails
  };
  const Case cases[] = {
      {u"/trickleread", false, false},
      {u"/tricklehead", true, false},
      {u"/tricklebody", true, true},
  };
  for (const Case& c : cases) {
    const Outcome outcome = Perform(transport_test::Trickle(c.object));
    SCOPED_TRACE(Narrow(c.object));
    EXPECT_EQ(outcome.sent, c.sent);
    EXPECT_EQ(outcome.received, c.received);
    EXPECT_EQ(outcome.readFailed, c.received);
    EXPECT_EQ(outcome.failure.code, ERROR_WINHTTP_TIMEOUT);
    if (c.received) {
      EXPECT_FALSE(outcome.body.empty());  // what arrived is read before the failure
      EXPECT_EQ(outcome.body, std::string(outcome.body.size(), 't'));
    }
    EXPECT_GE(outcome.seconds, 3.8);
    EXPECT_LE(outcome.seconds, 5.5);
  }
}

// Each failure leaves its cause as the code the system gives for it. (What the message says is
// each backend's own: see its tests.)
TEST_P(Failures, LeaveTheirCauseAsTheLastError) {
  struct Case {
    const char* name = nullptr;
    Call call;
    DWORD code = ERROR_SUCCESS;
  };
  Case cases[] = {
      {"connection refused", To(ClosedPort(), u"/"), ERROR_WINHTTP_CANNOT_CONNECT},
      {"TLS answered with garbage", To(loopback::Garbage(), u"/", /*secure=*/true),
       ERROR_WINHTTP_SECURE_FAILURE},
      {"HTTP answered with garbage", To(loopback::Garbage(), u"/"),
       ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"closed without an answer", To(Origin(), u"/close"), ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"head cut", To(Origin(), u"/headcut"), ERROR_WINHTTP_INVALID_SERVER_RESPONSE},
      {"TLS handshake never answered", To(Silent(), u"/", /*secure=*/true), ERROR_WINHTTP_TIMEOUT},
      {"head never comes", To(Origin(), u"/stall"), ERROR_WINHTTP_TIMEOUT},
      {"body cut", To(Origin(), u"/cut"), ERROR_WINHTTP_CONNECTION_ERROR},
      {"body stops", To(Origin(), u"/stallbody"), ERROR_WINHTTP_TIMEOUT},
      {"malformed chunk", To(Origin(), u"/badchunk"), ERROR_WINHTTP_CONNECTION_ERROR},
  };
  for (Case& c : cases) {
    c.call.timeoutMs = 1000;
    const Outcome outcome = Perform(c.call);
    EXPECT_EQ(outcome.failure.code, c.code) << c.name;
  }
}

// Calls made the wrong way leave the system's codes for them; a success of one transport's call
// leaves the thread's last error to be read afterwards.
TEST_P(Failures, MisusedCallsLeaveTheSystemsCodes) {
  HttpTransport& transport = CurrentHttpTransport();
  const auto code = [&] { return transport.GetLastError().code; };
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  EXPECT_FALSE(transport.WinHttpCrackUrl(u"ftp://h/", 0, 0, &parts));
  EXPECT_EQ(code(), ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  EXPECT_FALSE(transport.WinHttpCrackUrl(u"http://h:0/", 0, 0, &parts));
  EXPECT_EQ(code(), ERROR_WINHTTP_INVALID_URL);
  EXPECT_FALSE(transport.WinHttpCloseHandle(nullptr));
  EXPECT_EQ(code(), ERROR_INVALID_HANDLE);

  HINTERNET session = transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = transport.WinHttpConnect(session, u"127.0.0.1", Origin(), 0);
  HINTERNET request =
      transport.WinHttpOpenRequest(connection, nullptr, u"/nul", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_EQ(transport.WinHttpConnect(request, u"127.0.0.1", Origin(), 0), nullptr);
  EXPECT_EQ(code(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  const DWORD value = 1;
  EXPECT_FALSE(transport.WinHttpSetOption(request, 12345, &value, sizeof value));
  EXPECT_EQ(code(), ERROR_WINHTTP_INVALID_OPTION);
  EXPECT_FALSE(transport.WinHttpReceiveResponse(request, nullptr));
  EXPECT_EQ(code(), ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  ASSERT_TRUE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(transport.WinHttpReceiveResponse(request, nullptr));
  DWORD size = 0;
  DWORD index = 0;
  EXPECT_FALSE(transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                             WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &index));
  EXPECT_EQ(code(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_GT(size, 0u);
  EXPECT_FALSE(transport.WinHttpSetOption(session, WINHTTP_OPTION_DISABLE_FEATURE, &value, 4));
  EXPECT_EQ(code(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  EXPECT_TRUE(transport.WinHttpCloseHandle(request));
  EXPECT_TRUE(transport.WinHttpCloseHandle(connection));
  EXPECT_TRUE(transport.WinHttpCloseHandle(session));
  EXPECT_EQ(code(), ERROR_WINHTTP_INCORRECT_HANDLE_TYPE);
  EXPECT_FALSE(transport.WinHttpCloseHandle(session));
  EXPECT_EQ(code(), ERROR_INVALID_HANDLE);
}

// ---------------------------------------------------------------------------------------------
// Responses.

TEST_P(Responses, RawHeaderBlockIsTheFinalHeadWithCrLf) {
  const Outcome interim = Perform(To(Origin(), u"/interim"));
  ASSERT_TRUE(interim.received);
  EXPECT_TRUE(interim.head.starts_with("HTTP/1.1 200 OK\r\nX-Final: yes\r\n")) << interim.head;
  EXPECT_EQ(interim.head.find("100 Continue"), std::string::npos);
  EXPECT_TRUE(interim.head.ends_with("\r\n\r\n"));
  EXPECT_EQ(interim.body, "ok");

  const Outcome bareLf = Perform(To(Origin(), u"/lf"));
  EXPECT_EQ(bareLf.head,
            "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 2\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(bareLf.body, "ok");

  // Each line in its own encoding: UTF-8 where it is valid UTF-8, else code page 936.
  const Outcome encodings = Perform(To(Origin(), u"/encodings"));
  EXPECT_EQ(HeaderValue(encodings.head, "X-Gbk"), "中文");
  EXPECT_EQ(HeaderValue(encodings.head, "X-Utf8"), "中文");

  const Outcome status = Perform(To(Origin(), u"/status/404"));
  EXPECT_TRUE(status.head.starts_with("HTTP/1.1 404 Not Found\r\n"));
  EXPECT_EQ(status.body, "status body");
}

TEST_P(Responses, HeaderQueryNeedsRoomForTheNul) {
  HttpTransport& transport = CurrentHttpTransport();
  HINTERNET session = transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = transport.WinHttpConnect(session, u"127.0.0.1", Origin(), 0);
  HINTERNET request =
      transport.WinHttpOpenRequest(connection, u"GET", u"/nul", nullptr, nullptr, nullptr, 0);
  DWORD size = 0;
  EXPECT_FALSE(transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                             nullptr, &size, nullptr));  // nothing received yet
  ASSERT_TRUE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(transport.WinHttpReceiveResponse(request, nullptr));

  size = 0;
  EXPECT_FALSE(transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                             nullptr, &size, nullptr));
  const std::u16string expected =
      u"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
      u"Connection: close\r\n\r\n";
  ASSERT_EQ(size, (expected.size() + 1) * 2);
  std::u16string buffer(expected.size() + 1, u'#');
  DWORD tooSmall = size - 2;
  EXPECT_FALSE(transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                             buffer.data(), &tooSmall, nullptr));
  EXPECT_EQ(tooSmall, size);
  EXPECT_FALSE(transport.WinHttpQueryHeaders(request, 21, nullptr, buffer.data(), &size, nullptr));
  ASSERT_TRUE(transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, nullptr,
                                            buffer.data(), &size, nullptr));
  EXPECT_EQ(size, expected.size() * 2);
  EXPECT_EQ(buffer, expected + u'\0');

  // The body, NUL included, comes through the read loop; then the end.
  std::string body;
  DWORD available = 0;
  while (transport.WinHttpQueryDataAvailable(request, &available) && available > 0) {
    std::string chunk(available, '\0');
    DWORD read = 0;
    ASSERT_TRUE(transport.WinHttpReadData(request, chunk.data(), available, &read));
    body.append(chunk, 0, read);
  }
  EXPECT_EQ(body, "before\0after"s);
  DWORD read = 1;
  char byte;
  EXPECT_TRUE(transport.WinHttpReadData(request, &byte, 1, &read));
  EXPECT_EQ(read, 0u);
  transport.WinHttpCloseHandle(request);
  transport.WinHttpCloseHandle(connection);
  transport.WinHttpCloseHandle(session);
}

// The declared length is the Content-Length of the final head, as a 64-bit number; a chunked body
// declares none that delimits it.
TEST_P(Responses, DeclaredBodyLengthComesAsANumber) {
  constexpr DWORD kLength = WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64;
  HttpTransport& transport = CurrentHttpTransport();
  for (const char16_t* path : {u"/nul", u"/chunked"}) {
    SCOPED_TRACE(Narrow(path));
    HINTERNET session =
        transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
    HINTERNET connection = transport.WinHttpConnect(session, u"127.0.0.1", Origin(), 0);
    HINTERNET request =
        transport.WinHttpOpenRequest(connection, u"GET", path, nullptr, nullptr, nullptr, 0);
    ASSERT_TRUE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(transport.WinHttpReceiveResponse(request, nullptr));
    std::uint64_t length = 0;
    DWORD size = 4;
    EXPECT_FALSE(transport.WinHttpQueryHeaders(request, kLength, nullptr, &length, &size, nullptr));
    size = sizeof length;
    const bool found =
        transport.WinHttpQueryHeaders(request, kLength, nullptr, &length, &size, nullptr);
    if (path == std::u16string_view(u"/nul")) {
      EXPECT_TRUE(found);
      EXPECT_EQ(length, 12u);
      EXPECT_EQ(size, sizeof length);
    } else {
      EXPECT_FALSE(found);
      EXPECT_EQ(transport.GetLastError().code, ERROR_WINHTTP_HEADER_NOT_FOUND);
    }
    transport.WinHttpCloseHandle(request);
    transport.WinHttpCloseHandle(connection);
    transport.WinHttpCloseHandle(session);
  }
}

TEST_P(Responses, ChunkedBodyIsDecodedAndTrailersStayOut) {
  const Outcome outcome = Perform(To(Origin(), u"/chunked"));
  ASSERT_TRUE(outcome.received);
  EXPECT_EQ(outcome.body, "first-sec\0ond-third"s);
  EXPECT_FALSE(outcome.readFailed);
  EXPECT_EQ(HeaderValue(outcome.head, "Transfer-Encoding"), "chunked");
  EXPECT_EQ(outcome.head.find("X-Trailer: t"), std::string::npos);
  EXPECT_TRUE(outcome.head.ends_with("\r\n\r\n"));
}

// Bodies larger than any buffer a backend keeps come whole through the availability loop, each
// answer of what is available a part of them. (How much a backend holds at once is its own.)
TEST_P(Responses, LargeBodiesComeWholeThroughTheReadLoop) {
  constexpr std::size_t kSize = std::size_t{6} * 1024 * 1024;
  for (const std::u16string route : {u"/big/", u"/bigchunked/"}) {
    const Outcome outcome = Perform(To(Origin(), route + Wide(std::to_string(kSize))));
    ASSERT_TRUE(outcome.received);
    ASSERT_EQ(outcome.body.size(), kSize) << Narrow(route);
    for (std::size_t i = 0; i < kSize; i += 4099) {
      const std::size_t period = route == u"/big/" ? 251 * 1024 : 251 * 64;
      ASSERT_EQ(static_cast<unsigned char>(outcome.body[i]), (i % period) % 251) << i;
    }
    EXPECT_FALSE(outcome.readFailed);
    EXPECT_GT(outcome.largestAvailable, 0u);
  }
}

// Reads larger than what has arrived, made without asking what is available, are filled as the
// body arrives: it comes out the same, whole or broken off, as through the read loop.
TEST_P(Responses, LargeReadsWithoutAvailabilityQueriesGetTheSameBody) {
  constexpr std::size_t kSize = std::size_t{6} * 1024 * 1024;
  struct Case {
    std::u16string object;
    std::string body;  // empty: the pattern of the /big routes
    bool failed;
  };
  const Case cases[] = {{u"/big/" + Wide(std::to_string(kSize)), "", false},
                        {u"/bigchunked/" + Wide(std::to_string(kSize)), "", false},
                        {u"/cut", std::string(1000, 'x'), true},
                        {u"/badchunk", "hello", true}};
  HttpTransport& transport = CurrentHttpTransport();
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.object));
    HINTERNET session =
        transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
    HINTERNET connection = transport.WinHttpConnect(session, u"127.0.0.1", Origin(), 0);
    HINTERNET request = transport.WinHttpOpenRequest(connection, u"GET", c.object.c_str(), nullptr,
                                                     nullptr, nullptr, 0);
    ASSERT_TRUE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
    ASSERT_TRUE(transport.WinHttpReceiveResponse(request, nullptr));
    std::string body;
    std::string room(1024 * 1024 + 3, '\0');
    bool failed = false;
    for (int reads = 0; reads < 100000; ++reads) {
      DWORD read = 0;
      if (!transport.WinHttpReadData(request, room.data(), static_cast<DWORD>(room.size()),
                                     &read)) {
        failed = true;
        break;
      }
      ASSERT_LE(read, room.size());
      if (read == 0) break;
      body.append(room, 0, read);
    }
    EXPECT_EQ(failed, c.failed);
    if (c.body.empty()) {
      ASSERT_EQ(body.size(), kSize);
      const std::size_t period = c.object.starts_with(u"/big/") ? 251 * 1024 : 251 * 64;
      for (std::size_t i = 0; i < kSize; i += 4099) {
        ASSERT_EQ(static_cast<unsigned char>(body[i]), (i % period) % 251) << i;
      }
    } else {
      EXPECT_EQ(body, c.body);
    }
    transport.WinHttpCloseHandle(request);
    transport.WinHttpCloseHandle(connection);
    transport.WinHttpCloseHandle(session);
  }
}

// ---------------------------------------------------------------------------------------------
// Redirects and cookies.

TEST_P(Redirects, FollowedUpToTenNeverFromHttpsToHttp) {
  const DWORD noRedirects = WINHTTP_DISABLE_REDIRECTS;
  struct Case {
    const char* name;
    Call call;
    bool received;
    std::string statusLine;
    // None for the response of a redirect that is refused: whether its body is kept is up to
    // each backend.
    std::optional<std::string> body;
  };
  Case cases[] = {
      {"three hops", To(Origin(), u"/redirect/3"), true, "HTTP/1.1 200 OK", "arrived"},
      {"ten hops", To(Origin(), u"/redirect/10"), true, "HTTP/1.1 200 OK", "arrived"},
      {"eleven hops", To(Origin(), u"/redirect/11"), false, "", ""},
      {"not followed", To(Origin(), u"/redirect/3"), true, "HTTP/1.1 302 Found", "moving on"},
      {"http to https",
       To(Origin(), u"/location?to=https%3A%2F%2F" + Wide(Authority(TlsOrigin())) + u"%2Fnul"),
       true, "HTTP/1.1 200 OK", "before\0after"s},
      {"https to http refused",
       To(TlsOrigin(), u"/location?to=http%3A%2F%2F" + Wide(Authority(Origin())) + u"%2Fnul",
          /*secure=*/true),
       true, "HTTP/1.1 302 Found", std::nullopt},
  };
  cases[3].call.options.emplace_back(WINHTTP_OPTION_DISABLE_FEATURE, noRedirects);
  cases[4].call.options.emplace_back(WINHTTP_OPTION_SECURITY_FLAGS, kIgnoreCertificateErrors);
  for (const Case& c : cases) {
    const Outcome outcome = Perform(c.call);
    ASSERT_TRUE(outcome.sent) << c.name;
    EXPECT_EQ(outcome.received, c.received) << c.name;
    if (!c.received) continue;
    EXPECT_EQ(outcome.head.substr(0, outcome.head.find("\r\n")), c.statusLine) << c.name;
    if (c.body) {
      EXPECT_EQ(outcome.body, *c.body) << c.name;
    }
  }
  const Outcome kept = Perform(cases[3].call);
  EXPECT_EQ(HeaderValue(kept.head, "Location"), "/redirect/2");
  EXPECT_EQ(HeaderValue(kept.head, "Set-Cookie"), "hop3=1; Path=/");
}

TEST_P(Redirects, PostAnsweredBy302GoesOnAsGetWithoutBody) {
  Call call = To(Origin(), u"/setcookie-redirect");
  call.verb = u"POST";
  call.headers = u"X-A: 1";
  call.body = "a=1";
  const Outcome outcome = Perform(call);
  ASSERT_TRUE(outcome.received);
  EXPECT_EQ(outcome.body, "GET /echo HTTP/1.1\r\nHost: " + Authority(Origin()) +
                              "\r\nCookie: sid=abc\r\nX-A: 1\r\n\r\n");
}

// Redirects go to any host, and the caller's header lines go along, but for Cookie and
// Authorization (and the credentials' Authorization), which stay with the host they were meant
// for.
TEST_P(Redirects, CallersLinesFollowButCookieAndAuthorizationStayWithTheirHost) {
  const INTERNET_PORT page = loopback::ServerPort("page_server.py", {});
  const std::u16string origin = Wide(std::to_string(Origin()));
  struct Case {
    const char* name;
    std::u16string to;  // the Location, escaped for the query
    std::string host;
    bool keepsCredentials;
  };
  const Case cases[] = {
      {"same host", u"%2Fecho", Authority(Origin()), true},
      {"another host name, same server", u"http%3A%2F%2Flocalhost%3A" + origin + u"%2Fecho",
       "localhost:" + std::to_string(Origin()), false},
      {"another port", u"http%3A%2F%2F" + Wide(Authority(page)) + u"%2Fecho", Authority(page),
       false},
  };
  for (const Case& c : cases) {
    Call call = To(Origin(), u"/location?to=" + c.to);
    call.headers = u"X-A: 1\r\nCookie: c=1\r\nAuthorization: Basic eHg6eXk=\r\nX-B: 2";
    call.options.emplace_back(WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES);
    Call withCredentials = To(Origin(), u"/location?to=" + c.to);
    withCredentials.serverCredentials = {u"alice", u"s3cret:x"};
    SCOPED_TRACE(c.name);
    const Outcome lines = Perform(call);
    const Outcome credentials = Perform(withCredentials);
    ASSERT_TRUE(lines.received);
    ASSERT_TRUE(credentials.received);
    const std::string start = "GET /echo HTTP/1.1\r\nHost: " + c.host + "\r\n";
    EXPECT_EQ(lines.body,
              start +
                  (c.keepsCredentials ? "X-A: 1\r\nCookie: c=1\r\nAuthorization: Basic eHg6eXk=\r\n"
                                      : "X-A: 1\r\n") +
                  "X-B: 2\r\n\r\n");
    EXPECT_EQ(credentials.body,
              start + (c.keepsCredentials ? "Authorization: Basic YWxpY2U6czNjcmV0Ong=\r\n" : "") +
                  "\r\n");
  }
}

TEST_P(Redirects, CookieEngineCarriesCookiesUnlessDisabled) {
  struct Case {
    const char* name;
    std::vector<std::pair<DWORD, DWORD>> options;
    bool cookieSent;
  };
  const Case cases[] = {
      {"default", {}, true},
      {"revocation enabled",
       {{WINHTTP_OPTION_ENABLE_FEATURE, WINHTTP_ENABLE_SSL_REVOCATION}},
       true},
      {"cookies disabled", {{WINHTTP_OPTION_DISABLE_FEATURE, WINHTTP_DISABLE_COOKIES}}, false},
  };
  for (const Case& c : cases) {
    Call call = To(Origin(), u"/setcookie-redirect");
    call.options = c.options;
    const Outcome outcome = Perform(call);
    ASSERT_TRUE(outcome.received) << c.name;
    EXPECT_TRUE(outcome.body.starts_with("GET /echo HTTP/1.1\r\n")) << c.name;
    EXPECT_EQ(outcome.body.find("\r\nCookie: sid=abc\r\n") != std::string::npos, c.cookieSent)
        << c.name << ": " << outcome.body;
  }
}

// ---------------------------------------------------------------------------------------------
// Proxy and credentials.

TEST_P(Proxy, PlainRequestGoesThroughWithProxyCredentials) {
  Call call = To(Origin(), u"/echo");
  call.proxy = u"http=" + Wide(Authority(loopback::Proxy()));
  call.proxyCredentials = {u"walt", u"proxy pass"};
  call.headers = u"X-A: 1";
  const Outcome outcome = Perform(call);
  ASSERT_TRUE(outcome.received);
  EXPECT_TRUE(outcome.head.starts_with("HTTP/1.1 200 OK\r\n"));
  const std::string origin = Authority(Origin());
  EXPECT_EQ(loopback::Base64Decode(HeaderValue(outcome.head, "X-Proxy-Received")),
            "GET http://" + origin + "/echo HTTP/1.1\r\nHost: " + origin +
                "\r\nProxy-Authorization: Basic d2FsdDpwcm94eSBwYXNz\r\nX-A: 1\r\n\r\n");
  EXPECT_EQ(outcome.body,
            "GET /echo HTTP/1.1\r\nHost: " + origin + "\r\nX-A: 1\r\nVia: 1.1 test-proxy\r\n\r\n");

  call.proxyCredentials.reset();
  EXPECT_TRUE(Perform(call).head.starts_with("HTTP/1.1 407 "));
}

TEST_P(Proxy, SecureRequestTunnelsWithProxyCredentials) {
  Call call = To(TlsOrigin(), u"/echo", /*secure=*/true);
  call.proxy = Wide(Authority(loopback::Proxy()));
  call.proxyCredentials = {u"walt", u"proxy pass"};
  const Outcome outcome = Perform(call);
  ASSERT_TRUE(outcome.received);
  // End to end through the tunnel: the origin sees neither the proxy nor its credentials.
  EXPECT_EQ(outcome.body, "GET /echo HTTP/1.1\r\nHost: " + Authority(TlsOrigin()) + "\r\n\r\n");

  call.proxyCredentials.reset();
  EXPECT_FALSE(Perform(call).sent);  // the tunnel is refused
}

TEST_P(Proxy, HttpOnlyEntryAndBypassLeaveRequestsDirect) {
  // This proxy wants credentials that are not given: a request through it would get a 407.
  Call secure = To(TlsOrigin(), u"/echo", /*secure=*/true);
  secure.proxy = u"http=" + Wide(Authority(loopback::Proxy()));
  EXPECT_TRUE(Perform(secure).head.starts_with("HTTP/1.1 200 OK\r\n"));

  Call bypassed = To(Origin(), u"/echo");
  bypassed.proxy = Wide(Authority(loopback::Proxy()));
  bypassed.proxyBypass = u"*.example; 127.0.0.*";
  const Outcome direct = Perform(bypassed);
  EXPECT_TRUE(direct.head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(direct.body.find("Via:"), std::string::npos);
}

TEST_P(Credentials, ServerBasicCredentials) {
  Call call = To(Origin(), u"/auth");
  call.serverCredentials = {u"alice", u"s3cret:x"};
  const Outcome accepted = Perform(call);
  EXPECT_TRUE(accepted.head.starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(accepted.body, "welcome");

  call.serverCredentials = {u"alice", u"wrong"};
  EXPECT_TRUE(Perform(call).head.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
  call.serverCredentials.reset();
  EXPECT_TRUE(Perform(call).head.starts_with("HTTP/1.1 401 Unauthorized\r\n"));
}

// ---------------------------------------------------------------------------------------------
// HTTPS.

TEST_P(Https, SelfSignedCertificateNeedsTheIgnoreFlags) {
  struct Case {
    std::optional<DWORD> flags;
    bool sent = false;
  };
  for (const Case& c : {Case{kIgnoreCertificateErrors, true}, Case{std::nullopt, false},
                        Case{SECURITY_FLAG_IGNORE_CERT_CN_INVALID, false}}) {
    Call call = To(TlsOrigin(), u"/echo");
    call.secure = true;
    if (c.flags) call.options.emplace_back(WINHTTP_OPTION_SECURITY_FLAGS, *c.flags);
    const Outcome outcome = Perform(call);
    EXPECT_EQ(outcome.sent, c.sent) << (c.flags ? *c.flags : 0);
    if (c.sent) {
      EXPECT_EQ(outcome.body, "GET /echo HTTP/1.1\r\nHost: " + Authority(TlsOrigin()) + "\r\n\r\n");
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Handles and arguments.

// A server that keeps its connections open must still see every session open its own: nothing a
// session leaves behind (however the transport recycles its own machinery between sessions on a
// thread) carries the next session's request.
TEST_P(Handles, NoConnectionOutlivesItsSession) {
  for (const char16_t* path : {u"/keepalive", u"/echo", u"/keepalive", u"/keepalive"}) {
    const Outcome outcome = Perform(To(Origin(), path));
    ASSERT_TRUE(outcome.received) << Narrow(path);
    if (path == std::u16string_view(u"/keepalive")) {
      EXPECT_EQ(outcome.body, "request 1");
    }
  }
}

TEST_P(Handles, ParentsMayCloseFirstAndBadHandlesFailHarmlessly) {
  HttpTransport& transport = CurrentHttpTransport();
  EXPECT_FALSE(transport.WinHttpCloseHandle(nullptr));
  HINTERNET session = transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = transport.WinHttpConnect(session, u"127.0.0.1", Origin(), 0);
  HINTERNET request =
      transport.WinHttpOpenRequest(connection, nullptr, u"/nul", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(request, nullptr);
  EXPECT_TRUE(transport.WinHttpCloseHandle(session));
  EXPECT_TRUE(transport.WinHttpCloseHandle(connection));
  EXPECT_FALSE(transport.WinHttpCloseHandle(session));  // already closed
  EXPECT_EQ(transport.WinHttpConnect(session, u"127.0.0.1", Origin(), 0), nullptr);

  ASSERT_TRUE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(transport.WinHttpReceiveResponse(request, nullptr));
  std::string received;
  char body[32];
  DWORD read = 0;
  while (transport.WinHttpReadData(request, body, sizeof body, &read) && read > 0) {
    received.append(body, read);
  }
  EXPECT_EQ(received, "before\0after"s);
  EXPECT_FALSE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));  // once only
  EXPECT_TRUE(transport.WinHttpCloseHandle(request));
  EXPECT_FALSE(transport.WinHttpReadData(request, body, sizeof body, &read));
}

TEST_P(Handles, MalformedArgumentsAreRefused) {
  HttpTransport& transport = CurrentHttpTransport();
  EXPECT_EQ(transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NAMED_PROXY, u"", nullptr, 0),
            nullptr);
  EXPECT_EQ(
      transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 0x10000000),
      nullptr);  // asynchronous use
  HINTERNET session = transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  EXPECT_FALSE(transport.WinHttpSetTimeouts(session, 1000, -2, 1000, 1000));
  for (const char16_t* host : {u"", u"evil.example/x?", u"a b", u"h:80", u"[::1"}) {
    EXPECT_EQ(transport.WinHttpConnect(session, host, 80, 0), nullptr) << Narrow(host);
  }
  HINTERNET connection = transport.WinHttpConnect(session, u"[::1]", 80, 0);
  ASSERT_NE(connection, nullptr);
  EXPECT_EQ(transport.WinHttpOpenRequest(connection, u"GET / HTTP/1.1\r\nX:", u"/", nullptr,
                                         nullptr, nullptr, 0),
            nullptr);
  HINTERNET request =
      transport.WinHttpOpenRequest(connection, u"GET", u"/", nullptr, nullptr, nullptr, 0);
  ASSERT_NE(request, nullptr);
  const DWORD value = 1;
  EXPECT_FALSE(transport.WinHttpSetOption(request, WINHTTP_OPTION_DISABLE_FEATURE, &value, 2));
  EXPECT_FALSE(transport.WinHttpSetOption(request, 12345, &value, 4));
  EXPECT_FALSE(transport.WinHttpSetOption(session, WINHTTP_OPTION_DISABLE_FEATURE, &value, 4));
  EXPECT_FALSE(transport.WinHttpSetCredentials(request, WINHTTP_AUTH_TARGET_SERVER, 2, u"u", u"p",
                                               nullptr));  // only Basic
  const std::u16string nul = u"X-A: 1\0X-B: 2"s;
  for (const std::u16string& block :
       {std::u16string(u"no colon here"), std::u16string(u": no name"),
        std::u16string(u"Bad Name: x"), std::u16string(u"Tab\tName: x"),
        std::u16string(u" Lead: x"), std::u16string(u"X-A: 1\x01"), nul}) {
    EXPECT_FALSE(transport.WinHttpAddRequestHeaders(
        request, block.c_str(), static_cast<DWORD>(block.size()), WINHTTP_ADDREQ_FLAG_ADD))
        << Narrow(block);
  }
  EXPECT_FALSE(transport.WinHttpAddRequestHeaders(request, u"X-A: 1", static_cast<DWORD>(-1), 0));
  EXPECT_FALSE(transport.WinHttpSendRequest(request, nullptr, 0, "ab", 2, 5, 0));  // more to come
  EXPECT_FALSE(transport.WinHttpReceiveResponse(request, nullptr));                // not sent
  transport.WinHttpCloseHandle(request);
  transport.WinHttpCloseHandle(connection);
  transport.WinHttpCloseHandle(session);
}

// ---------------------------------------------------------------------------------------------
// The transport in use.

// The fixture has installed the backend; scopes inside that one nest and give it back.
TEST_P(CurrentTransport, ScopesInstallAndRestore) {
  EXPECT_EQ(&CurrentHttpTransport(), &Transport());
  EXPECT_TRUE(CurrentHttpTransport().WinHttpCheckPlatform());
  FailingTransport outer;
  FailingTransport inner;
  {
    ScopedHttpTransport outerScope(outer);
    EXPECT_EQ(&CurrentHttpTransport(), &outer);
    {
      ScopedHttpTransport innerScope(inner);
      EXPECT_EQ(&CurrentHttpTransport(), &inner);
    }
    EXPECT_EQ(&CurrentHttpTransport(), &outer);
    EXPECT_FALSE(CurrentHttpTransport().WinHttpCheckPlatform());
  }
  EXPECT_EQ(&CurrentHttpTransport(), &Transport());
}

}  // namespace
}  // namespace vantorel::platform
