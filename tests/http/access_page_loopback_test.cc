// AccessPage end to end: the real libcurl transport against the loopback servers of tests/server.
// The origin echoes requests byte for byte (/echo, /) and answers scripted responses (/raw), so
// each test sees both what went on the wire and what came back through every output.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "http/access_page.h"
#include "tests/support/loopback_server.h"
#include "text/bytes.h"
#include "text/code_page_conversion.h"
#include "text/text.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk
using namespace std::string_literals;
using loopback::Authority;

constexpr std::string_view kDefaultLines =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache\r\n";

// What the outputs hold before the call, so that an output the call did not write shows.
const Text kUnset = "<unset>";

// The page test server: every origin route of transport_server.py plus / and /raw.
std::uint16_t Page() {
  return loopback::ServerPort("page_server.py", {});
}

Text Http(std::uint16_t port, std::string_view target) {
  return Text("http://" + Authority(port) + std::string(target));
}
Text Https(std::uint16_t port, std::string_view target) {
  return Text("https://" + Authority(port) + std::string(target));
}

// Every byte but the unreserved ones as %XX, so any bytes survive a query.
std::string PercentEncode(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~') {
      out += c;
    } else {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0x0F];
    }
  }
  return out;
}

// The /raw target for a response with this status, these header lines and this body.
std::string Raw(const std::vector<std::string>& lines, std::string_view body = "",
                std::string_view status = "200 OK") {
  std::string target = "/raw?status=" + PercentEncode(status);
  for (const std::string& line : lines) target += "&h=" + PercentEncode(line);
  return target + "&body=" + PercentEncode(body);
}

struct Result {
  Text page;
  Text status = kUnset;
  Text headers = kUnset;
  Text location = kUnset;
  Text submitted;
  Text returned;
  Bytes bytes = Bytes::FromView("<unset>");
  Text detail = kUnset;
  double seconds = 0;
};

// One call with every output pointed at the result; the cookie texts start as given.
Result Fetch(AccessPageParameters p, const Text& submitted = Text(),
             const Text& returned = Text()) {
  Result r;
  r.submitted = submitted;
  r.returned = returned;
  p.submittedCookies = &r.submitted;
  p.returnedCookies = &r.returned;
  p.responseHeaders = &r.headers;
  p.redirectLocation = &r.location;
  p.statusText = &r.status;
  p.responseBytes = &r.bytes;
  p.failureDetail = &r.detail;
  const auto start = std::chrono::steady_clock::now();
  r.page = AccessPage(p);
  r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return r;
}

// The value of the first header line with this name in a raw block.
std::string HeaderValue(const Text& block, const std::string& name) {
  const std::string_view text = block.View();
  const std::size_t at = text.find("\r\n" + name + ": ");
  if (at == std::string_view::npos) return "<absent>";
  const std::size_t start = at + name.size() + 4;
  return std::string(text.substr(start, text.find("\r\n", start) - start));
}

std::string HostLine(std::uint16_t port) {
  return "Host: " + Authority(port) + "\r\n";
}

// ---------------------------------------------------------------------------------------------
// The request on the wire.

TEST(AccessPageWire, DefaultCallSendsTheDefaultSetAndOnlyHostBesides) {
  const Result r = Fetch({.url = Http(Page(), "/echo")});
  const std::string expected =
      "GET /echo HTTP/1.1\r\n" + HostLine(Page()) + std::string(kDefaultLines) + "\r\n";
  EXPECT_EQ(r.status.View(), "200 OK");
  EXPECT_EQ(r.page.View(), expected);
  EXPECT_EQ(r.bytes.View(), expected);
  EXPECT_TRUE(r.headers.View().starts_with("HTTP/1.1 200 OK\r\n")) << r.headers.View();
  EXPECT_TRUE(r.headers.View().ends_with("\r\n\r\n"));
  EXPECT_EQ(r.location, kUnset);  // no Location line: not written
}

TEST(AccessPageWire, MethodTableAndBodies) {
  const std::string host = HostLine(Page());
  const std::string postLines =
      "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
      "Accept: text/html, application/xhtml+xml, */*\r\n"
      "Accept-Encoding: gbk, GB2312\r\n"
      "Accept-Language: zh-cn\r\n"
      "Content-Type: application/x-www-form-urlencoded\r\n"
      "Cache-Control: no-cache\r\n";
  struct Case {
    std::int32_t method;
    Text postText;
    std::string postBytes;
    std::string requestLine;           // as the server saw it
    std::optional<std::string> whole;  // the exact request, where it matters
  };
  const Case cases[] = {
      {0, "", "", "GET /echo HTTP/1.1", std::nullopt},
      // Index 1 adds the default Content-Type; the body goes with Content-Length only.
      {1, "a=1&b=2", "", "POST /echo HTTP/1.1",
       "POST /echo HTTP/1.1\r\n" + host + postLines + "Content-Length: 7\r\n\r\na=1&b=2"},
      {1, "", "", "POST /echo HTTP/1.1",
       "POST /echo HTTP/1.1\r\n" + host + postLines + "Content-Length: 0\r\n\r\n"},
      // Bytes win over the text, NUL bytes and all.
      {1, "ignored", "x\0y\xFFz"s, "POST /echo HTTP/1.1",
       "POST /echo HTTP/1.1\r\n" + host + postLines + "Content-Length: 5\r\n\r\nx\0y\xFFz"s},
      {3, "put body", "", "PUT /echo HTTP/1.1",
       "PUT /echo HTTP/1.1\r\n" + host + std::string(kDefaultLines) +
           "Content-Length: 8\r\n\r\nput body"},
      {4, "", "", "OPTIONS /echo HTTP/1.1", std::nullopt},
      {5, "", "", "DELETE /echo HTTP/1.1", std::nullopt},
      {6, "", "", "TRACE /echo HTTP/1.1", std::nullopt},
      {7, "", "", "CONNECT /echo HTTP/1.1", std::nullopt},
      // Outside the table: GET, and no Content-Type.
      {8, "", "", "GET /echo HTTP/1.1",
       "GET /echo HTTP/1.1\r\n" + host + std::string(kDefaultLines) + "\r\n"},
      {-1, "", "", "GET /echo HTTP/1.1", std::nullopt},
  };
  for (const Case& c : cases) {
    const Result r = Fetch({.url = Http(Page(), "/echo"),
                            .method = c.method,
                            .postText = c.postText,
                            .postBytes = Bytes::FromView(c.postBytes)});
    SCOPED_TRACE(c.requestLine + " method " + std::to_string(c.method));
    EXPECT_EQ(r.status.View(), "200 OK");
    EXPECT_EQ(HeaderValue(r.headers, "X-Request-Line"), c.requestLine);
    if (c.whole) {
      EXPECT_EQ(r.bytes.View(), *c.whole);
    }
  }

  // HEAD: the response has no body, the status line is there.
  const Result head = Fetch({.url = Http(Page(), "/echo"), .method = 2});
  EXPECT_EQ(head.status.View(), "200 OK");
  EXPECT_EQ(HeaderValue(head.headers, "X-Request-Line"), "HEAD /echo HTTP/1.1");
  EXPECT_EQ(head.page.View(), "");
  EXPECT_EQ(head.bytes.View(), "");
}

TEST(AccessPageWire, CallerHeadersNormalisationKeepAliveAndCookies) {
  const std::string defaults(kDefaultLines);
  const std::string afterUserAgent = defaults.substr(defaults.find("Accept: "));
  struct Case {
    const char* name;
    Text extraHeaders;
    bool normalize;
    bool defaultHeaders;
    Text cookies;
    std::string lines;  // the header lines after Host
  };
  const Case cases[] = {
      {"normalised names; the caller's agent wins", "x-requested-with: a\r\nuser-agent: X", true,
       true, "", "X-Requested-With: a\r\nUser-Agent: X\r\n" + afterUserAgent},
      {"names as typed", "x-requested-with: a\r\nuser-agent: X", false, true, "",
       "x-requested-with: a\r\nuser-agent: X\r\n" + afterUserAgent},
      {"no blank after the colon: both agents go", "User-Agent:x", true, true, "",
       "User-Agent:x\r\n" + defaults},
      {"a line without a colon is dropped when normalising", "no colon\r\nX-A: 1", true, true, "",
       "X-A: 1\r\n" + defaults},
      {"keep-alive removed", "Connection: keep-alive", true, true, "", defaults},
      {"Keep-Alive kept", "Connection: Keep-Alive", true, true, "",
       "Connection: Keep-Alive\r\n" + defaults},
      {"lower-case name not normalised: kept", "connection: keep-alive", false, true, "",
       "connection: keep-alive\r\n" + defaults},
      {"last line of a block without defaults: kept", "Connection: keep-alive", true, false, "",
       "Connection: keep-alive\r\n"},
      {"no defaults", "X-A: 1", true, false, "", "X-A: 1\r\n"},
      {"nothing at all", "", true, false, "", ""},
      {"the caller's Content-Length goes as given", "Content-Length: 0", true, true, "",
       "Content-Length: 0\r\n" + defaults},
      {"submitted cookies", "", true, true, "a=1; b=2", defaults + "Cookie: a=1; b=2\r\n"},
      {"submitted cookies already a line", "", true, false, "Cookie: a=1", "Cookie: a=1\r\n"},
      {"the caller's Cookie line wins", "Cookie: mine=1", true, true, "a=1",
       "Cookie: mine=1\r\n" + defaults},
      // Items holding a control character go: the cookies make one Cookie line at most.
      {"a cookie item with a line break is dropped", "", true, false,
       "a=1\r\nX-Evil: injected; b=2; c=\r3", "Cookie: b=2\r\n"},
      {"a Cookie line with a line break is dropped whole", "", true, false,
       "Cookie: a=1\nX-Evil: injected", ""},
  };
  for (const Case& c : cases) {
    const Result r = Fetch({.url = Http(Page(), "/echo"),
                            .extraHeaders = c.extraHeaders,
                            .addDefaultHeaders = c.defaultHeaders,
                            .normalizeNames = c.normalize},
                           c.cookies);
    EXPECT_EQ(r.page.View(), "GET /echo HTTP/1.1\r\n" + HostLine(Page()) + c.lines + "\r\n")
        << c.name;
  }
}

// A cookie with a lone CR in it is not kept, so handed back as the next request's cookies it
// cannot start a header line of its own there.
TEST(AccessPageWire, ACookieHoldingAControlCharacterIsNeitherKeptNorSent) {
  const Result set = Fetch({.url = Http(Page(), Raw({"Set-Cookie: sess=abc\rX-Evil: injected",
                                                     "Set-Cookie: ok=1; Path=/"}))});
  EXPECT_NE(set.headers.View().find("sess=abc\rX-Evil"), std::string_view::npos)
      << set.headers.View();
  EXPECT_EQ(set.returned.View(), "ok=1");
  const Result next = Fetch({.url = Http(Page(), "/echo")}, Text("sess=abc\rX-Evil: injected"));
  EXPECT_EQ(next.page.View().find("X-Evil"), std::string_view::npos) << next.page.View();
  EXPECT_EQ(next.page.View().find("Cookie"), std::string_view::npos) << next.page.View();
}

TEST(AccessPageWire, AddressWithAQueryButNoPathAsksForTheRootWithTheQuery) {
  struct Case {
    std::string target;
    std::string requestLine;
  };
  for (const Case& c : {Case{"?x=1&y=2", "GET /?x=1&y=2 HTTP/1.1"}, Case{"", "GET / HTTP/1.1"},
                        Case{"/?x=1", "GET /?x=1 HTTP/1.1"}}) {
    const Result r = Fetch({.url = Http(Page(), c.target)});
    EXPECT_EQ(r.status.View(), "200 OK") << c.target;
    EXPECT_EQ(HeaderValue(r.headers, "X-Request-Line"), c.requestLine) << c.target;
  }
}

// A "#" in the address is part of what is asked for, so a pasted page address with a "#" in the
// resolver's query leaves the rest of the query whole: it reaches the server as "%23".
TEST(AccessPageWire, AddressHoldingANumberSignKeepsItsWholeQuery) {
  struct Case {
    std::string target;
    std::string requestLine;
  };
  for (const Case& c :
       {Case{"/echo/api/ferrostock.php?url=https://h/p#frag&fs=1",
             "GET /echo/api/ferrostock.php?url=https://h/p%23frag&fs=1 HTTP/1.1"},
        Case{"?url=https://h/p.html#top&fs=2", "GET /?url=https://h/p.html%23top&fs=2 HTTP/1.1"},
        Case{"/echo/#", "GET /echo/%23 HTTP/1.1"}}) {
    const Result r = Fetch({.url = Http(Page(), c.target)});
    EXPECT_EQ(r.status.View(), "200 OK") << c.target;
    EXPECT_EQ(HeaderValue(r.headers, "X-Request-Line"), c.requestLine) << c.target;
  }
}

// ---------------------------------------------------------------------------------------------
// Proxy and credentials.

TEST(AccessPageProxy, PlainRequestGoesThroughTheProxyWithItsCredentials) {
  const Text proxy(Authority(loopback::Proxy()));
  const Result r = Fetch({.url = Http(Page(), "/echo"),
                          .proxy = proxy,
                          .proxyUser = loopback::kProxyUser,
                          .proxyPassword = loopback::kProxyPassword});
  ASSERT_EQ(r.status.View(), "200 OK");
  const std::string seen = loopback::Base64Decode(HeaderValue(r.headers, "X-Proxy-Received"));
  const std::string origin = Authority(Page());
  EXPECT_EQ(seen, "GET http://" + origin + "/echo HTTP/1.1\r\n" + HostLine(Page()) +
                      "Proxy-Authorization: Basic d2FsdDpwcm94eSBwYXNz\r\n" +
                      std::string(kDefaultLines) + "\r\n");
  EXPECT_NE(r.page.View().find("\r\nVia: 1.1 test-proxy\r\n"), std::string_view::npos);

  // Credentials need both texts: a user without a password sends none.
  const Result refused =
      Fetch({.url = Http(Page(), "/echo"), .proxy = proxy, .proxyUser = loopback::kProxyUser});
  EXPECT_EQ(refused.status.View(), "407 Proxy Authentication Required");
}

TEST(AccessPageProxy, SecureRequestTunnelsUnlessTheProxyIsForHttpOnly) {
  const std::string proxy = Authority(loopback::Proxy());
  const std::string expected = "GET /echo HTTP/1.1\r\n" + HostLine(loopback::TlsOrigin()) +
                               std::string(kDefaultLines) + "\r\n";
  // Through a CONNECT tunnel, end to end: the origin sees neither proxy nor credentials.
  const Result tunnelled = Fetch({.url = Https(loopback::TlsOrigin(), "/echo"),
                                  .proxy = Text(proxy),
                                  .proxyUser = loopback::kProxyUser,
                                  .proxyPassword = loopback::kProxyPassword});
  EXPECT_EQ(tunnelled.status.View(), "200 OK");
  EXPECT_EQ(tunnelled.page.View(), expected);

  // Without credentials the proxy refuses the tunnel, so the send fails.
  const Result refused =
      Fetch({.url = Https(loopback::TlsOrigin(), "/echo"), .proxy = Text(proxy)});
  EXPECT_EQ(refused.status, "711 发送请求失败!"_gbk);

  // A secure request passes the caller's text unchanged: an "http=" entry does not serve it, so
  // it goes direct (through this proxy it would need the credentials not given here).
  const Result direct =
      Fetch({.url = Https(loopback::TlsOrigin(), "/echo"), .proxy = Text("http=" + proxy)});
  EXPECT_EQ(direct.status.View(), "200 OK");
  EXPECT_EQ(direct.page.View(), expected);
}

// Certificate errors are ignored: a self-signed certificate, and one for another name (the
// server's is for 127.0.0.1), both carry the request.
TEST(AccessPageCertificates, AnyCertificateIsAccepted) {
  const std::uint16_t tls = loopback::TlsOrigin();
  for (const std::string& authority : {Authority(tls), "localhost:" + std::to_string(tls)}) {
    const Result r = Fetch({.url = Text("https://" + authority + "/echo")});
    EXPECT_EQ(r.status.View(), "200 OK") << authority;
    EXPECT_EQ(r.page.View(), "GET /echo HTTP/1.1\r\nHost: " + authority + "\r\n" +
                                 std::string(kDefaultLines) + "\r\n");
  }
}

TEST(AccessPageCredentials, ServerBasicNeedsBothTexts) {
  struct Case {
    Text user;
    Text password;
    std::string status;
    std::string page;
  };
  const Case cases[] = {
      {"alice", "s3cret:x", "200 OK", "welcome"},
      {"alice", "wrong", "401 Unauthorized", "who are you"},
      {"alice", "", "401 Unauthorized", "who are you"},
      {"", "s3cret:x", "401 Unauthorized", "who are you"},
  };
  for (const Case& c : cases) {
    const Result r =
        Fetch({.url = Http(Page(), "/auth"), .userName = c.user, .password = c.password});
    EXPECT_EQ(r.status.View(), c.status) << c.user.View() << " / " << c.password.View();
    EXPECT_EQ(r.page.View(), c.page);
  }
}

// ---------------------------------------------------------------------------------------------
// Failures before a response: a numbered status text, the empty result, other outputs untouched.

TEST(AccessPageFailures, NumberedStatusTextsAndNothingElseWritten) {
  struct Case {
    const char* name;
    AccessPageParameters parameters;
    Text status;
    double atLeast;  // seconds
    double atMost;
  };
  const Case cases[] = {
      {"head never comes",
       {.url = Http(Page(), "/stall"), .timeoutSeconds = 1},
       "712 服务器未响应!"_gbk,
       0.8,
       5.0},
      {"server accepts and stays silent",
       {.url = Http(loopback::Silent(), "/"), .timeoutSeconds = 1},
       "712 服务器未响应!"_gbk,
       0.8,
       5.0},
      // Header lines keep coming, each well within the second: the call still ends once the
      // four phases' seconds have passed together.
      {"head trickles without end",
       {.url = Http(Page(), "/tricklehead"), .timeoutSeconds = 1},
       "712 服务器未响应!"_gbk,
       3.8,
       5.5},
      {"connection refused",
       {.url = Http(loopback::ClosedPort(), "/")},
       "711 发送请求失败!"_gbk,
       0.0,
       5.0},
      {"no scheme",
       {.url = Text(Authority(Page()) + "/echo")},
       "701 解析URL地址失败!"_gbk,
       0.0,
       5.0},
      {"no scheme, no port", {.url = "www.example.com/x"}, "701 解析URL地址失败!"_gbk, 0.0, 5.0},
      {"another scheme", {.url = "ftp://127.0.0.1/x"}, "701 解析URL地址失败!"_gbk, 0.0, 5.0},
      // Without normalisation a line without a colon reaches the transport, which refuses it.
      {"header line refused",
       {.url = Http(Page(), "/echo"), .extraHeaders = "no colon", .normalizeNames = false},
       "710 设置协议头失败!"_gbk,
       0.0,
       5.0},
  };
  for (const Case& c : cases) {
    const Result r = Fetch(c.parameters, "a=1", "b=2");
    SCOPED_TRACE(c.name);
    EXPECT_EQ(r.status, c.status) << TextToUtf8(r.status);
    EXPECT_EQ(r.page.View(), "");
    EXPECT_EQ(r.headers, kUnset);
    EXPECT_EQ(r.location, kUnset);
    EXPECT_EQ(r.bytes.View(), "<unset>");
    EXPECT_EQ(r.submitted.View(), "a=1");
    EXPECT_EQ(r.returned.View(), "b=2");
    EXPECT_GE(r.seconds, c.atLeast);
    EXPECT_LE(r.seconds, c.atMost);
  }
}

// The real transport's cause of a failure comes out as the failure detail; a call that did not
// fail leaves the caller's variable alone.
TEST(AccessPageFailures, DetailSaysWhyTheTransportFailed) {
  const std::uint16_t closed = loopback::ClosedPort();
  struct Case {
    Text url;
    Text status;
    Text detail;
  };
  const Case cases[] = {
      {Http(closed, "/"), "711 发送请求失败!"_gbk,
       JoinTexts("12029 "_gbk, "无法连接到服务器（Failed to connect to 127.0.0.1 port "_gbk,
                 std::to_string(closed), ": Connection refused）"_gbk)},
      {Http(Page(), "/cut"), "713 读取数据失败!"_gbk,
       "12030 连接中断（transfer closed with 99000 bytes remaining to read）"_gbk},
      {Http(Page(), "/nul"), "200 OK", kUnset},
  };
  for (const Case& c : cases) {
    Text status;
    Text detail = kUnset;
    AccessPage({.url = c.url, .statusText = &status, .failureDetail = &detail});
    EXPECT_EQ(status, c.status) << c.url.View();
    EXPECT_EQ(detail, c.detail) << TextToUtf8(detail);
  }
}

// A body that keeps coming a byte at a time ends as a time-out once the four phases' seconds have
// passed together, with what arrived until then.
TEST(AccessPageFailures, BodyTricklingPastTheSumOfThePhasesEndsAsATimeOut) {
  Text detail = kUnset;
  Bytes bytes;
  const auto start = std::chrono::steady_clock::now();
  const Text page = AccessPage({.url = Http(Page(), "/tricklebody"),
                                .timeoutSeconds = 1,
                                .responseBytes = &bytes,
                                .failureDetail = &detail});
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(
      detail,
      "12002 超时未得到回应（Response not complete within 4000 ms of the request's start）"_gbk)
      << TextToUtf8(detail);
  EXPECT_FALSE(bytes.Empty());
  EXPECT_EQ(bytes.View(), std::string(bytes.View().size(), 't'));
  EXPECT_EQ(page.View(), bytes.View());
  EXPECT_GE(seconds, 3.8);
  EXPECT_LE(seconds, 5.5);
}

// ---------------------------------------------------------------------------------------------
// Redirects and cookies.

TEST(AccessPageRedirects, FollowedOrNot) {
  const std::string final = Raw({"Set-Cookie: f=2; Path=/"}, "final page");
  const std::string redirect =
      Raw({"Set-Cookie: r=1; Path=/", "Location: " + final}, "moved", "302 Found");

  const Result followed = Fetch({.url = Http(Page(), redirect)});
  EXPECT_EQ(followed.status.View(), "200 OK");
  EXPECT_EQ(followed.page.View(), "final page");
  EXPECT_TRUE(followed.headers.View().starts_with("HTTP/1.1 200 OK\r\nSet-Cookie: f=2; Path=/\r\n"))
      << followed.headers.View();
  EXPECT_EQ(followed.returned.View(), "f=2");
  EXPECT_EQ(followed.location, kUnset);

  const Result kept = Fetch({.url = Http(Page(), redirect), .noRedirect = true});
  EXPECT_EQ(kept.status.View(), "302 Found");
  EXPECT_EQ(kept.page.View(), "moved");
  EXPECT_EQ(kept.location.View(), final);
  EXPECT_EQ(kept.returned.View(), "r=1");
}

TEST(AccessPageRedirects, AutomaticCookiesGoAcrossOnlyWhenCookiesWereSubmitted) {
  // /setcookie-redirect sets sid=abc and sends the client on to /echo.
  const Result with = Fetch({.url = Http(Page(), "/setcookie-redirect")}, "a=1");
  EXPECT_EQ(with.status.View(), "200 OK");
  EXPECT_TRUE(with.page.View().starts_with("GET /echo HTTP/1.1\r\n")) << with.page.View();
  EXPECT_NE(with.page.View().find("\r\nCookie: sid=abc\r\n"), std::string_view::npos);
  EXPECT_NE(with.page.View().find("\r\nCookie: a=1\r\n"), std::string_view::npos);
  // The final response sets nothing: the merge leaves the submitted cookies.
  EXPECT_EQ(with.returned.View(), "a=1");
  EXPECT_EQ(with.submitted.View(), "a=1");

  const Result without = Fetch({.url = Http(Page(), "/setcookie-redirect")});
  EXPECT_TRUE(without.page.View().starts_with("GET /echo HTTP/1.1\r\n"));
  EXPECT_EQ(without.page.View().find("Cookie:"), std::string_view::npos) << without.page.View();
}

// A redirect is followed to any host; the caller's header lines go along, but the Cookie line
// and the server credentials stay with the host they were given for.
TEST(AccessPageRedirects, ToAnotherHostCookiesAndCredentialsStayBehind) {
  const std::string localhost = "localhost:" + std::to_string(Page());
  struct Case {
    const char* name;
    std::string location;
    std::string host;
    bool keeps;
  };
  const Case cases[] = {
      {"same host", "/echo", Authority(Page()), true},
      {"another host", "http://" + localhost + "/echo", localhost, false},
  };
  for (const Case& c : cases) {
    const Result r = Fetch({.url = Http(Page(), Raw({"Location: " + c.location}, "", "302 Found")),
                            .extraHeaders = "X-A: 1",
                            .userName = "alice",
                            .password = "s3cret:x"},
                           "a=1");
    EXPECT_EQ(r.status.View(), "200 OK") << c.name;
    EXPECT_EQ(r.page.View(), "GET /echo HTTP/1.1\r\nHost: " + c.host + "\r\n" +
                                 (c.keeps ? "Authorization: Basic YWxpY2U6czNjcmV0Ong=\r\n" : "") +
                                 "X-A: 1\r\n" + std::string(kDefaultLines) +
                                 (c.keeps ? "Cookie: a=1\r\n" : "") + "\r\n")
        << c.name;
  }
}

TEST(AccessPageCookies, SetCookieAndLocationVariants) {
  struct Case {
    std::vector<std::string> lines;
    std::string cookies;
    std::optional<std::string> location;
  };
  const Case cases[] = {
      {{"Set-Cookie: a=1; path=/; HttpOnly"}, "a=1", std::nullopt},
      {{"Set-Cookie: b=2"}, "b=2", std::nullopt},
      {{"Set-Cookie: a=1; path=/; HttpOnly", "Set-Cookie: b=2"}, "a=1; b=2", std::nullopt},
      {{"Set-Cookie: c=3 ;path=/"}, "c=3", std::nullopt},
      {{"set-cookie: d=4"}, "", std::nullopt},
      {{"Location: /x?a=1"}, "", "/x?a=1"},
      {{"location: /y"}, "", "/y"},
      {{"Location:/z"}, "", std::nullopt},
      {{"Location: /first", "LOCATION: /last", "Set-Cookie: e=5"}, "e=5", "/last"},
  };
  for (const Case& c : cases) {
    // A 200 response: a Location line there is reported, not followed.
    const Result r = Fetch({.url = Http(Page(), Raw(c.lines, "body"))});
    SCOPED_TRACE(c.lines.front());
    EXPECT_EQ(r.status.View(), "200 OK");
    EXPECT_EQ(r.returned.View(), c.cookies);
    EXPECT_EQ(r.location.View(), c.location.value_or(std::string(kUnset.View())));
  }
}

TEST(AccessPageCookies, MergingOnAndOffAndTheCallersReturnedCookies) {
  struct Case {
    const char* name;
    Text submitted;
    Text returned;
    bool merge;
    std::vector<std::string> lines;
    std::string expectedReturned;
    std::string expectedSubmitted;
  };
  const Case cases[] = {
      {"merged", "a=1; b=2", "", true, {"Set-Cookie: a=3"}, "a=3; b=2", "a=3; b=2"},
      {"not merged", "a=1; b=2", "", false, {"Set-Cookie: a=3"}, "a=3", "a=1; b=2"},
      {"deleted by the response", "a=1; b=2", "", true, {"Set-Cookie: a=deleted"}, "b=2", "b=2"},
      {"appended to the caller's", "", "x=9", true, {"Set-Cookie: a=3"}, "x=9; a=3", ""},
      {"caller's trailing separator dropped", "", "x=9; ", true, {"X-None: 1"}, "x=9", ""},
  };
  for (const Case& c : cases) {
    const Result r =
        Fetch({.url = Http(Page(), Raw(c.lines, "ok")), .mergeReturnedCookies = c.merge},
              c.submitted, c.returned);
    EXPECT_EQ(r.returned.View(), c.expectedReturned) << c.name;
    EXPECT_EQ(r.submitted.View(), c.expectedSubmitted) << c.name;
  }
}

// ---------------------------------------------------------------------------------------------
// Bodies.

// A body cut short is a failed read, whatever cut it: the 713 text stays, the status line is in
// the block, and what arrived is the page and the bytes, with the cause beside.
TEST(AccessPageBodies, ABodyCutShortKeepsTheReadFailure) {
  struct Case {
    const char* name;
    const char* target;
    std::string bytes;
    std::string detail;  // UTF-8
  };
  const Case cases[] = {
      {"shorter than its Content-Length", "/cut", std::string(1000, 'x'),
       "12030 连接中断（transfer closed with 99000 bytes remaining to read）"},
      {"a bogus chunk size", "/badchunk", "hello",
       "12030 连接中断（Illegal or missing hexadecimal sequence in chunked-encoding）"},
      {"the connection reset", "/reset", std::string(1000, 'x'),
       "12030 连接中断（Recv failure: Connection reset by peer）"},
      {"closed inside a chunked body", "/chunkcut", "hello",
       "12030 连接中断（transfer closed with outstanding read data remaining）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result r = Fetch({.url = Http(Page(), c.target)});
    EXPECT_EQ(r.status, "713 读取数据失败!"_gbk) << TextToUtf8(r.status);
    EXPECT_TRUE(r.headers.View().starts_with("HTTP/1.1 200 OK\r\n")) << r.headers.View();
    EXPECT_EQ(r.page.View(), c.bytes);
    EXPECT_EQ(r.bytes.View(), c.bytes);
    EXPECT_EQ(TextToUtf8(r.detail), c.detail);
  }
}

// The body kept is bounded by maxBodyBytes: a body that ends at the limit is whole; one that goes
// on, even without end, stops at the limit as a failed read, keeping what was read.
TEST(AccessPageBodies, TheBodyKeptStopsAtTheLimit) {
  struct Case {
    std::string target;
    std::int64_t limit;
    std::int64_t kept;
    bool whole;
  };
  const Case cases[] = {
      {"/big/100000", 100000, 100000, true},
      {"/bigchunked/100000", 100000, 100000, true},
      {"/big/100001", 100000, 100000, false},
      {"/bigchunked/100001", 100000, 100000, false},
      {"/endless", 1000000, 1000000, false},
      {"/big/0", 0, 0, true},
      {"/big/1", 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    const Result r = Fetch({.url = Http(Page(), c.target), .maxBodyBytes = c.limit});
    EXPECT_TRUE(r.headers.View().starts_with("HTTP/1.1 200 OK\r\n")) << r.headers.View();
    ASSERT_EQ(r.bytes.Size(), c.kept);
    for (std::int64_t i = 0; i < c.kept; ++i) {
      ASSERT_EQ(r.bytes[i], i % 251) << "byte " << i;
    }
    if (c.whole) {
      EXPECT_EQ(r.status.View(), "200 OK");
      EXPECT_EQ(r.detail, kUnset);
    } else {
      EXPECT_EQ(r.status, "713 读取数据失败!"_gbk) << TextToUtf8(r.status);
      EXPECT_EQ(TextToUtf8(r.detail), "正文超过上限（the body passed the limit of " +
                                          std::to_string(c.limit) + " bytes）");
    }
  }
}

TEST(AccessPageBodies, NulAndChunkedBodies) {
  struct Case {
    const char* target;
    std::string page;
    std::string bytes;
  };
  const Case cases[] = {
      // The page text ends before a NUL; the bytes keep all.
      {"/nul", "before", "before\0after"s},
      {"/chunked", "first-sec", "first-sec\0ond-third"s},
  };
  for (const Case& c : cases) {
    const Result r = Fetch({.url = Http(Page(), c.target)});
    EXPECT_EQ(r.status.View(), "200 OK") << c.target;
    EXPECT_EQ(r.page.View(), c.page) << c.target;
    EXPECT_EQ(r.bytes.View(), c.bytes) << c.target;
  }
}

TEST(AccessPageBodies, DeclaredCharsets) {
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
  const std::string big5 = "\xA4\xA4\xA4\xE5";          // 中文
  const std::string gbk = "\xD6\xD0\xCE\xC4";           // 中文
  const std::string gbkOnly = "\x81\x40";               // 丂, in GBK but not in GB2312
  const std::string bad = "\x81 x";                     // a lead byte without a valid second byte
  const std::string late = std::string(1100, ' ') + R"(<meta charset="utf-8">)" + utf8;
  struct Case {
    const char* name;
    std::string body;
    Text page;
  };
  const Case cases[] = {
      {"utf-8", R"(<meta charset="utf-8">)" + utf8, R"(<meta charset="utf-8">中文)"_gbk},
      {"upper-case UTF-8, upper-case tag", "<META CHARSET=UTF-8>" + utf8,
       "<META CHARSET=UTF-8>中文"_gbk},
      {"big5", R"(<meta http-equiv="Content-Type" content="text/html; charset=big5">)" + big5,
       R"(<meta http-equiv="Content-Type" content="text/html; charset=big5">中文)"_gbk},
      // GBK names are not re-decoded: a byte pair that no decoder keeps stays as it came.
      {"gbk", "<meta charset=gbk>" + gbk + bad, Text("<meta charset=gbk>" + gbk + bad)},
      {"gb2312", "<meta charset='gb2312'>" + gbkOnly + bad,
       Text("<meta charset='gb2312'>" + gbkOnly + bad)},
      // In capitals the name is not a GBK name: the page goes through the decoder.
      {"GBK", "<meta charset=GBK>" + gbk + gbkOnly + bad, "<meta charset=GBK>中文丂? x"_gbk},
      {"declared past byte 1024", late, Text(late)},
  };
  for (const Case& c : cases) {
    const Result r = Fetch({.url = Http(Page(), Raw({"Content-Type: text/html"}, c.body))});
    EXPECT_EQ(r.status.View(), "200 OK") << c.name;
    EXPECT_EQ(r.page, c.page) << c.name << ": " << TextToUtf8(r.page);
    EXPECT_EQ(r.bytes.View(), c.body) << c.name;
  }
}

}  // namespace
}  // namespace vantorel
