/*
 * Exercises AccessPage against RecordingTransport, a fake of the WinHttp calls. The fake records
 * each call's name, arguments, apartment depth and the window events processed before it, and it
 * can be scripted with a canned reply and with failing calls. Fixture tests rely on
 * AccessPageTest's TearDown to check the fake's handle bookkeeping and the apartment count. The
 * table tests build a new fake per row and check its fault list by hand. Expected strings are
 * written in UTF-8 and turned into GBK text through Gbk() or the _gbk literal before comparison;
 * raw bytes are compared as they are.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "http/access_page.h"
#include "platform/automation/apartment.h"
#include "platform/transport/http_transport.h"
#include "tests/support/recording_transport.h"
#include "text/bytes.h"
#include "text/code_page_conversion.h"
#include "text/text.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk
using namespace std::string_literals;
using test::CannedReply;
using test::RecordedCall;
using test::RecordingTransport;
using Names = std::vector<std::string>;

constexpr std::int64_t kAllOnes = 0xFFFFFFFF;  // (DWORD)-1: "point into the address"

// The exact block the default call adds as request headers. It has no trailing CRLF, so its strlen
// is the headersLength the transport must receive.
const char kDefaultBlock[] =
    "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n"
    "Accept: text/html, application/xhtml+xml, */*\r\n"
    "Accept-Encoding: gbk, GB2312\r\n"
    "Accept-Language: zh-cn\r\n"
    "Cache-Control: no-cache";

// What a caller's output variable holds before the call, to see whether the call wrote it.
constexpr std::string_view kUnchanged = "(caller's value)";

// Converts UTF-8 to a Text and returns that Text's bytes. This lets an expectation written in
// UTF-8 be compared with a GBK View() byte for byte.
std::string Gbk(const std::string& utf8) {
  return std::string(TextFromUtf8(utf8).View());
}

// Keeps only the close calls, in order. FailureTest uses their count to find the last non-close
// call in the recorded sequence.
Names ClosesOnly(const Names& names) {
  Names closes;
  for (const std::string& name : names) {
    if (name == "WinHttpCloseHandle") closes.push_back(name);
  }
  return closes;
}

// Every test ends with the fake's handle checks (all closed, request before connection before
// session, none used after closing) and with the thread's apartment count back at its start.
class AccessPageTest : public testing::Test {
 protected:
  // Runs after every fixture test, whatever its outcome. An empty fault list means every handle
  // was closed, in the order request, connection, session, and none was used after closing.
  void TearDown() override {
    EXPECT_EQ(transport_.Faults(), Names());
    EXPECT_EQ(platform::ApartmentDepth(), apartmentAtStart_);
  }

  // Initialized in declaration order, before transport_ exists and before the test body runs.
  // TearDown compares against this value, so any apartment entered inside AccessPage must have
  // been left again.
  const int apartmentAtStart_ = platform::ApartmentDepth();
  RecordingTransport transport_;
};

// Pins the complete call sequence and every argument of a GET with no options, against a 200 reply
// with a one-chunk body. Each parameterized suite below varies one of these inputs from this
// baseline.
TEST_F(AccessPageTest, DefaultCallMakesEveryStepInOrderWithItsArguments) {
  const std::string url = "http://www.ferrostock.example/a/b.html?x=1";
  const std::string block = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n";
  transport_.SetReply({.headerBlock = block, .bodyChunks = {"hello"}});
  Text status;
  const Text page = AccessPage({.url = Text(url), .statusText = &status});
  EXPECT_EQ(page.View(), "hello");
  EXPECT_EQ(status.View(), "200 OK");

  // The availability query runs twice: once reporting the 5 bytes that are then read, and once
  // reporting nothing, which ends the body loop. The three closes come last.
  EXPECT_EQ(transport_.CallNames(),
            (Names{"WinHttpCheckPlatform", "WinHttpCrackUrl", "WinHttpOpen", "WinHttpSetTimeouts",
                   "WinHttpConnect", "WinHttpOpenRequest", "WinHttpSetOption", "WinHttpSetOption",
                   "WinHttpAddRequestHeaders", "WinHttpSendRequest", "WinHttpReceiveResponse",
                   "WinHttpQueryDataAvailable", "WinHttpReadData", "WinHttpQueryDataAvailable",
                   "WinHttpQueryHeaders", "WinHttpQueryHeaders", "WinHttpCloseHandle",
                   "WinHttpCloseHandle", "WinHttpCloseHandle"}));

  const RecordedCall& crack = transport_.OnlyCall("WinHttpCrackUrl");
  EXPECT_EQ(crack.Utf8("url"), url);
  // The address is ASCII, so its byte count equals the length the cracker receives.
  EXPECT_EQ(crack.Number("urlLength"), static_cast<std::int64_t>(url.size()));
  EXPECT_EQ(crack.Number("terminated"), 1);
  EXPECT_EQ(crack.Number("flags"), 0);
  EXPECT_EQ(crack.Number("structSize"), 60);
  EXPECT_EQ(crack.Number("schemeLength"), kAllOnes);
  EXPECT_EQ(crack.Number("hostNameLength"), kAllOnes);
  EXPECT_EQ(crack.Number("urlPathLength"), kAllOnes);
  EXPECT_EQ(crack.Number("extraInfoLength"), kAllOnes);
  // Zero lengths leave the user-name and password parts of the address unrequested.
  EXPECT_EQ(crack.Number("userNameLength"), 0);
  EXPECT_EQ(crack.Number("passwordLength"), 0);

  const RecordedCall& open = transport_.OnlyCall("WinHttpOpen");
  // A null agent together with an empty but non-null proxy name is the exact shape expected here.
  // ProxyTest varies the proxy name and access type.
  EXPECT_TRUE(open.IsNull("agent"));  // the user agent travels in the header block only
  EXPECT_EQ(open.Number("accessType"), platform::WINHTTP_ACCESS_TYPE_NO_PROXY);
  EXPECT_FALSE(open.IsNull("proxyName"));
  EXPECT_EQ(open.Utf8("proxyName"), "");
  EXPECT_TRUE(open.IsNull("proxyBypass"));
  EXPECT_EQ(open.Number("flags"), 0);

  // With timeoutSeconds left at its default, every phase gets 30000 ms. This is the same value
  // TimeoutTest expects for 0 and for negative seconds.
  const RecordedCall& timeouts = transport_.OnlyCall("WinHttpSetTimeouts");
  for (const char* phase : {"resolveTimeout", "connectTimeout", "sendTimeout", "receiveTimeout"}) {
    EXPECT_EQ(timeouts.Number(phase), 30000) << phase;
  }

  const RecordedCall& connect = transport_.OnlyCall("WinHttpConnect");
  EXPECT_EQ(connect.Utf8("serverName"), "www.ferrostock.example");
  // No port appears in the address, so a plain scheme connects on 80.
  EXPECT_EQ(connect.Number("serverPort"), 80);
  EXPECT_EQ(connect.Number("reserved"), 0);

  const RecordedCall& request = transport_.OnlyCall("WinHttpOpenRequest");
  EXPECT_EQ(request.Utf8("verb"), "GET");
  // The object name is the path with its query kept, as it appears after the host.
  EXPECT_EQ(request.Utf8("objectName"), "/a/b.html?x=1");
  EXPECT_TRUE(request.IsNull("version"));
  EXPECT_TRUE(request.IsNull("referrer"));
  EXPECT_EQ(request.Number("acceptTypesGiven"), 0);
  EXPECT_EQ(request.Number("flags"), 0);

  // Exactly two options are set on a plain request without cookies: the certificate flags and then
  // cookie handling turned off. OptionCase "Plain" lists the same pair by raw number.
  const std::vector<RecordedCall> options = transport_.CallsNamed("WinHttpSetOption");
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(options[0].Number("option"), platform::WINHTTP_OPTION_SECURITY_FLAGS);
  EXPECT_EQ(options[0].Number("value"), 0x3300);
  EXPECT_EQ(options[1].Number("option"), platform::WINHTTP_OPTION_DISABLE_FEATURE);
  EXPECT_EQ(options[1].Number("value"), platform::WINHTTP_DISABLE_COOKIES);
  // Each option value is passed as a 4-byte integer.
  for (const RecordedCall& option : options) EXPECT_EQ(option.Number("bufferLength"), 4);

  const RecordedCall& headers = transport_.OnlyCall("WinHttpAddRequestHeaders");
  EXPECT_EQ(headers.Utf8("headers"), kDefaultBlock);
  EXPECT_EQ(headers.Number("headersLength"), static_cast<std::int64_t>(strlen(kDefaultBlock)));
  EXPECT_EQ(headers.Number("terminated"), 1);
  EXPECT_EQ(headers.Number("modifiers"), platform::WINHTTP_ADDREQ_FLAG_ADD);

  // A GET sends no extra headers on the send call and no body. The body pointer is null, and every
  // length is zero.
  const RecordedCall& send = transport_.OnlyCall("WinHttpSendRequest");
  EXPECT_TRUE(send.IsNull("headers"));
  EXPECT_EQ(send.Number("headersLength"), 0);
  EXPECT_EQ(send.body, std::nullopt);
  EXPECT_EQ(send.Number("optionalLength"), 0);
  EXPECT_EQ(send.Number("totalLength"), 0);
  EXPECT_EQ(send.Number("context"), 0);

  EXPECT_EQ(transport_.OnlyCall("WinHttpReceiveResponse").Number("reservedGiven"), 0);
  // The read asks for exactly the 5 bytes the preceding availability query reported for "hello".
  EXPECT_EQ(transport_.OnlyCall("WinHttpReadData").Number("numberOfBytesToRead"), 5);

  // A size query without a buffer, then the query with a buffer of the size it reported.
  const std::vector<RecordedCall> queries = transport_.CallsNamed("WinHttpQueryHeaders");
  ASSERT_EQ(queries.size(), 2u);
  for (const RecordedCall& query : queries) {
    EXPECT_EQ(query.Number("infoLevel"), platform::WINHTTP_QUERY_RAW_HEADERS_CRLF);
    EXPECT_TRUE(query.IsNull("name"));
    EXPECT_EQ(query.Number("index"), 0);
  }
  EXPECT_EQ(queries[0].Number("bufferGiven"), 0);
  EXPECT_EQ(queries[0].Number("bufferLength"), 0);
  EXPECT_EQ(queries[1].Number("bufferGiven"), 1);
  // Worked number: the block is 44 characters, so the second query is given (44 + 1) * 2 = 90
  // bytes, room for two bytes per character plus a terminator.
  EXPECT_EQ(queries[1].Number("bufferLength"), static_cast<std::int64_t>(block.size() + 1) * 2);

  // Handles close in reverse order of opening.
  EXPECT_EQ(transport_.ClosedKinds(), (Names{"request", "connection", "session"}));

  // The expression object of the charset search is in the apartment before the first step.
  EXPECT_EQ(transport_.calls().front().apartmentDepth, apartmentAtStart_ + 1);

  // Nine stages, one per header line (the status line, Content-Type, the closing empty line) and
  // one after the charset search; all of them after the response, none after the first close.
  EXPECT_EQ(transport_.eventsProcessed(), 9 + 3 + 1);
  // All 13 events are processed before the first close. So each close sees 13 events before it,
  // and every earlier call, from the platform check through the header queries, sees 0.
  for (const RecordedCall& call : transport_.calls()) {
    EXPECT_EQ(call.eventsBefore, call.name == "WinHttpCloseHandle" ? 13 : 0) << call.name;
  }
}

// One row of the timeout table: the seconds passed in and the milliseconds every phase must
// receive.
struct TimeoutCase {
  std::int32_t seconds;
  std::int64_t milliseconds;
};

// Names the row by its seconds in gtest output.
void PrintTo(const TimeoutCase& c, std::ostream* os) {
  *os << c.seconds << " s";
}

// Inherits AccessPageTest so that TearDown's handle and apartment checks also run for every
// timeout row.
class TimeoutTest : public AccessPageTest, public testing::WithParamInterface<TimeoutCase> {};

// One value for all four phases; a huge value is clamped instead of wrapping round to a negative
// (or to -1, which the transport reads as "no limit").
TEST_P(TimeoutTest, SameMillisecondsForAllFourPhases) {
  // Only the address and the timeout are given, so every other input is at its default.
  AccessPage({.url = "http://h.example/", .timeoutSeconds = GetParam().seconds});
  const RecordedCall& timeouts = transport_.OnlyCall("WinHttpSetTimeouts");
  for (const char* phase : {"resolveTimeout", "connectTimeout", "sendTimeout", "receiveTimeout"}) {
    EXPECT_EQ(timeouts.Number(phase), GetParam().milliseconds) << phase;
  }
}

// Zero and negative seconds fall back to 30000 ms. Otherwise seconds × 1000 is used: 2147483 s
// gives 2147483000 ms, which still fits. 2147484 s would be 2147484000, past INT_MAX (2147483647),
// so it is clamped to INT_MAX. The same holds for INT32_MAX.
INSTANTIATE_TEST_SUITE_P(Seconds, TimeoutTest,
                         testing::Values(TimeoutCase{0, 30000}, TimeoutCase{-1, 30000},
                                         TimeoutCase{INT32_MIN, 30000}, TimeoutCase{1, 1000},
                                         TimeoutCase{5, 5000}, TimeoutCase{2147483, 2147483000},
                                         TimeoutCase{2147484, INT_MAX},
                                         TimeoutCase{INT32_MAX, INT_MAX}));

// One row of the option table: the scheme comes from url, cookies is the submitted cookie text
// (empty means none), and options is the full ordered list of option/value pairs expected.
struct OptionCase {
  const char* name;
  const char* url;
  const char* cookies;
  bool noRedirect;
  std::vector<std::pair<std::int64_t, std::int64_t>> options;  // option, value
};

void PrintTo(const OptionCase& c, std::ostream* os) {
  *os << c.name;
}

class OptionTest : public AccessPageTest, public testing::WithParamInterface<OptionCase> {};

// Collects every SetOption call, in order, as (option, value) pairs and compares the whole list.
// Options that are missing, extra or reordered all fail.
TEST_P(OptionTest, SetsTheOptionsInOrder) {
  const OptionCase& c = GetParam();
  // An empty Text still goes in as a non-null pointer. The cases show that only non-empty cookie
  // text changes the second option.
  Text cookies(c.cookies);
  AccessPage({.url = c.url, .submittedCookies = &cookies, .noRedirect = c.noRedirect});
  std::vector<std::pair<std::int64_t, std::int64_t>> options;
  for (const RecordedCall& call : transport_.CallsNamed("WinHttpSetOption")) {
    options.emplace_back(call.Number("option"), call.Number("value"));
    EXPECT_EQ(call.Number("bufferLength"), 4);
  }
  EXPECT_EQ(options, c.options);
}

// The certificate flags are always first, and the same for both schemes. The second option depends
// only on whether cookies were submitted. noRedirect appends one more option, 63 with value 2, at
// the end.
INSTANTIATE_TEST_SUITE_P(
    Requests, OptionTest,
    testing::Values(
        OptionCase{"Plain", "http://h.example/", "", false, {{31, 0x3300}, {63, 1}}},
        // The certificate flags go on plain requests too.
        OptionCase{"Secure", "https://h.example/", "", false, {{31, 0x3300}, {63, 1}}},
        // Submitted cookies leave the transport's cookie handling on and set option 79 instead.
        OptionCase{"SubmittedCookies", "http://h.example/", "a=1", false, {{31, 0x3300}, {79, 1}}},
        OptionCase{"NoRedirect", "https://h.example/", "", true, {{31, 0x3300}, {63, 1}, {63, 2}}},
        OptionCase{"CookiesAndNoRedirect",
                   "http://h.example/",
                   "a=1",
                   true,
                   {{31, 0x3300}, {79, 1}, {63, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the verb table: the method number passed in, the verb expected on the request, and
// whether the form Content-Type line must appear in the added headers.
struct MethodCase {
  std::int32_t method;
  const char* verb;
  bool contentType;
};

void PrintTo(const MethodCase& c, std::ostream* os) {
  *os << c.method;
}

class MethodTest : public AccessPageTest, public testing::WithParamInterface<MethodCase> {};

// Checks the verb and, in the same call, whether the urlencoded Content-Type header was added to
// the request header block.
TEST_P(MethodTest, SendsTheVerbOfTheTable) {
  const MethodCase& c = GetParam();
  AccessPage({.url = "http://h.example/", .method = c.method});
  EXPECT_EQ(transport_.OnlyCall("WinHttpOpenRequest").Utf8("verb"), c.verb);
  const std::string headers = transport_.OnlyCall("WinHttpAddRequestHeaders").Utf8("headers");
  EXPECT_EQ(
      headers.find("Content-Type: application/x-www-form-urlencoded\r\n") != std::string::npos,
      c.contentType);
}

// Methods 1 to 7 map to POST, HEAD, PUT, OPTIONS, DELETE, TRACE and CONNECT. Zero, negatives and 8
// all fall back to GET. Only POST gets the form Content-Type header.
INSTANTIATE_TEST_SUITE_P(
    Methods, MethodTest,
    testing::Values(MethodCase{INT32_MIN, "GET", false}, MethodCase{-1, "GET", false},
                    MethodCase{0, "GET", false}, MethodCase{1, "POST", true},
                    MethodCase{2, "HEAD", false}, MethodCase{3, "PUT", false},
                    MethodCase{4, "OPTIONS", false}, MethodCase{5, "DELETE", false},
                    MethodCase{6, "TRACE", false}, MethodCase{7, "CONNECT", false},
                    MethodCase{8, "GET", false}));

// One row of the body table. sent is the exact byte string the send call must carry.
struct BodyCase {
  const char* name;
  std::string postText;  // UTF-8, sent as GBK
  std::string postBytes;
  std::optional<std::string> sent;  // nullopt: a null body pointer
};

void PrintTo(const BodyCase& c, std::ostream* os) {
  *os << c.name;
}

class BodyTest : public AccessPageTest, public testing::WithParamInterface<BodyCase> {};

// POST is used so that a body can be sent. Each row varies only which of the text and the bytes is
// non-empty.
TEST_P(BodyTest, SendsTheChosenBody) {
  const BodyCase& c = GetParam();
  AccessPage({.url = "http://h.example/form",
              .method = 1,
              .postText = TextFromUtf8(c.postText),
              .postBytes = Bytes::FromView(c.postBytes)});
  const RecordedCall& send = transport_.OnlyCall("WinHttpSendRequest");
  EXPECT_EQ(send.body, c.sent);
  // Both the optional length and the total length must equal the sent body's size, or 0 when no
  // body pointer is given.
  const std::int64_t length = c.sent ? static_cast<std::int64_t>(c.sent->size()) : 0;
  EXPECT_EQ(send.Number("optionalLength"), length);
  EXPECT_EQ(send.Number("totalLength"), length);
}

// The text body is converted to GBK and sent without a terminating NUL. Empty text and empty bytes
// send nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Bodies, BodyTest,
    testing::Values(BodyCase{"None", "", "", std::nullopt},
                    BodyCase{"TextAsGbkWithoutTerminator", "q=中文&x=1", "", Gbk("q=中文&x=1")},
                    // Bytes win over the text and go whole, NUL bytes included.
                    BodyCase{"BytesOverText", "ignored", "a\0b\xFF"s, "a\0b\xFF"s},
                    BodyCase{"BytesAlone", "", "\0"s, "\0"s}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the proxy table: the proxy as the caller gives it, and the access type and proxy name
// the session must be opened with.
struct ProxyCase {
  const char* name;
  const char* url;
  const char* proxy;
  std::int64_t accessType;
  const char* proxyName;
};

void PrintTo(const ProxyCase& c, std::ostream* os) {
  *os << c.name;
}

class ProxyTest : public AccessPageTest, public testing::WithParamInterface<ProxyCase> {};

// The proxy bypass list stays null in every row. Only the access type and the proxy name vary.
TEST_P(ProxyTest, OpensTheSessionWithAccessTypeAndProxyName) {
  const ProxyCase& c = GetParam();
  AccessPage({.url = c.url, .proxy = c.proxy});
  const RecordedCall& open = transport_.OnlyCall("WinHttpOpen");
  EXPECT_EQ(open.Number("accessType"), c.accessType);
  EXPECT_EQ(open.Utf8("proxyName"), c.proxyName);  // "<null>" would show a null pointer
  EXPECT_TRUE(open.IsNull("proxyBypass"));
}

// Without a proxy, both schemes use the access type the default test checks as NO_PROXY. With a
// proxy, a different access type is used. A secure request passes the proxy unchanged.
INSTANTIATE_TEST_SUITE_P(
    Proxies, ProxyTest,
    testing::Values(ProxyCase{"PlainWithout", "http://h.example/", "", 1, ""},
                    ProxyCase{"SecureWithout", "https://h.example/", "", 1, ""},
                    // A plain request keeps the proxy to HTTP traffic in the proxy-list syntax.
                    ProxyCase{"Plain", "http://h.example/", "10.0.0.1:3128", 3,
                              "http=10.0.0.1:3128"},
                    ProxyCase{"Secure", "https://h.example/", "10.0.0.1:3128", 3, "10.0.0.1:3128"}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the credential table. set lists every SetCredentials call expected, in order, as
// target, user and password, compared as UTF-8.
struct CredentialCase {
  const char* name;
  const char* userName;
  const char* password;
  const char* proxyUser;
  const char* proxyPassword;
  std::vector<std::tuple<std::int64_t, std::string, std::string>> set;  // target, user, password
};

void PrintTo(const CredentialCase& c, std::ostream* os) {
  *os << c.name;
}

class CredentialTest : public AccessPageTest, public testing::WithParamInterface<CredentialCase> {};

// A credential pair is set only when both its user and password are non-empty. One text alone is
// ignored without any call.
TEST_P(CredentialTest, SetsCredentialsOnlyWhenBothTextsAreGiven) {
  const CredentialCase& c = GetParam();
  AccessPage({.url = "http://h.example/",
              .userName = TextFromUtf8(c.userName),
              .password = TextFromUtf8(c.password),
              .proxyUser = TextFromUtf8(c.proxyUser),
              .proxyPassword = TextFromUtf8(c.proxyPassword)});
  std::vector<std::tuple<std::int64_t, std::string, std::string>> set;
  for (const RecordedCall& call : transport_.CallsNamed("WinHttpSetCredentials")) {
    set.emplace_back(call.Number("authTargets"), call.Utf8("userName"), call.Utf8("password"));
    EXPECT_EQ(call.Number("authScheme"), platform::WINHTTP_AUTH_SCHEME_BASIC);
    EXPECT_EQ(call.Number("authParamsGiven"), 0);
  }
  EXPECT_EQ(set, c.set);
}

// Target 0 is the server and target 1 is the proxy. When both pairs are given, the server pair is
// set first. The Chinese user and password round-trip from GBK back to the same UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Credentials, CredentialTest,
    testing::Values(CredentialCase{"None", "", "", "", "", {}},
                    CredentialCase{"UserWithoutPassword", "u", "", "pu", "", {}},
                    CredentialCase{"PasswordWithoutUser", "", "p", "", "pp", {}},
                    CredentialCase{"Server", "用户", "密码", "", "", {{0, "用户", "密码"}}},
                    CredentialCase{"Proxy", "", "", "pu", "pp", {{1, "pu", "pp"}}},
                    CredentialCase{
                        "ServerThenProxy", "u", "p", "pu", "pp", {{0, "u", "p"}, {1, "pu", "pp"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the address table: the cracked host, port, object name and request flags expected for
// one address.
struct AddressCase {
  const char* name;
  const char* url;  // UTF-8; the caller passes it as GBK
  const char* host;
  std::int64_t port;
  const char* objectName;
  std::int64_t flags;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
  *os << c.name;
}

class AddressTest : public AccessPageTest, public testing::WithParamInterface<AddressCase> {};

// The address is converted to GBK first. This is how a caller passes it, so Chinese paths go
// through the same conversion.
TEST_P(AddressTest, ConnectsAndRequestsTheObject) {
  const AddressCase& c = GetParam();
  AccessPage({.url = TextFromUtf8(c.url)});
  const RecordedCall& connect = transport_.OnlyCall("WinHttpConnect");
  EXPECT_EQ(connect.Utf8("serverName"), c.host);
  EXPECT_EQ(connect.Number("serverPort"), c.port);
  const RecordedCall& request = transport_.OnlyCall("WinHttpOpenRequest");
  EXPECT_EQ(request.Utf8("objectName"), c.objectName);
  EXPECT_EQ(request.Number("flags"), c.flags);
}

// Default ports are 80 and 443, and an explicit port wins. A missing path becomes "/", and the
// fragment stays in the object name. An upper-case scheme is still recognized as secure and gets
// the 0x00800000 request flag, while the host keeps its case.
INSTANTIATE_TEST_SUITE_P(
    Addresses, AddressTest,
    testing::Values(
        AddressCase{"PathAndQuery", "http://h.example/a/b?x=1&y=2", "h.example", 80, "/a/b?x=1&y=2",
                    0},
        AddressCase{"SecureRoot", "https://h.example/", "h.example", 443, "/", 0x00800000},
        AddressCase{"NoPath", "http://h.example", "h.example", 80, "/", 0},
        // The query of an address without a path is kept after the "/" rather than dropped.
        AddressCase{"QueryWithoutPath", "http://h.example?q=1", "h.example", 80, "/?q=1", 0},
        AddressCase{"PortAndFragment", "http://h.example:8080/p#top", "h.example", 8080, "/p#top",
                    0},
        AddressCase{"UpperCaseSchemePortQuery", "HTTPS://H.example:8443?x", "H.example", 8443,
                    "/?x", 0x00800000},
        AddressCase{"ChinesePathAndQuery", "http://h.example/路径?名=值", "h.example", 80,
                    "/路径?名=值", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the failure table. occurrence picks which call of that name fails, counting from 1.
// status is the GBK text expected, events is the number of window events processed, and closed
// lists the handle kinds closed. The trailing fields choose the address and the inputs that add
// the credential and option steps.
struct FailureCase {
  const char* name;
  const char* failingCall;  // the scripted failure; empty: an address the transport rejects
  int occurrence;
  Text status;
  int events;
  Names closed;
  const char* url = "http://h.example/p";
  bool serverCredentials = false;
  bool proxyCredentials = false;
  bool cookies = false;
  bool noRedirect = false;
};

void PrintTo(const FailureCase& c, std::ostream* os) {
  *os << c.name;
}

class FailureTest : public AccessPageTest, public testing::WithParamInterface<FailureCase> {};

// Each step's failure writes its own text and nothing else: no later step runs, the result is
// empty, the caller's other variables keep their values, and the handles opened so far close.
// Steps before the response run the finishing steps (events once per stage passed); the option
// steps return at once without events.
TEST_P(FailureTest, WritesTheStepsTextAndStops) {
  const FailureCase& c = GetParam();
  // With an empty failingCall, nothing is scripted. The failure then comes from the address itself
  // being rejected at cracking.
  if (*c.failingCall != '\0') transport_.FailCall(c.failingCall, c.occurrence);
  // The reply has a cookie, a location and a body. Any of them leaking into the outputs after a
  // failed step would show up in the checks below.
  transport_.SetReply({.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: n=1\r\nLocation: /x\r\n\r\n",
                       .bodyChunks = {"body"}});

  // Only the cookie rows submit cookies. This switches the second option to the cookie variant, so
  // RevocationWithCookies can fail that option.
  const Text submittedBefore = c.cookies ? "a=1" : "";
  Text submitted = submittedBefore;
  Text returned = "r=0";
  Text headers(kUnchanged);
  Text location(kUnchanged);
  Text status(kUnchanged);
  // Every output starts at a sentinel value. A failed call must leave each one exactly as it was,
  // apart from status.
  Bytes bytes = Bytes::FromView(kUnchanged);
  const Text page = AccessPage({.url = c.url,
                                .submittedCookies = &submitted,
                                .returnedCookies = &returned,
                                .responseHeaders = &headers,
                                .noRedirect = c.noRedirect,
                                .userName = c.serverCredentials ? "u" : "",
                                .password = c.serverCredentials ? "p" : "",
                                .proxyUser = c.proxyCredentials ? "pu" : "",
                                .proxyPassword = c.proxyCredentials ? "pp" : "",
                                .redirectLocation = &location,
                                .statusText = &status,
                                .responseBytes = &bytes});

  EXPECT_EQ(page.View(), "");
  EXPECT_EQ(status.View(), c.status.View());
  EXPECT_EQ(transport_.eventsProcessed(), c.events);
  EXPECT_EQ(transport_.ClosedKinds(), c.closed);

  Names names = transport_.CallNames();
  const std::size_t closes = ClosesOnly(names).size();
  // Guards the index below: at least one non-close call must precede the closes.
  ASSERT_GE(names.size(), closes + 1);
  // The last call before the closes must be the failing one. This proves no later step ran. An
  // address that is rejected without any scripted failure ends at WinHttpCrackUrl.
  EXPECT_EQ(names[names.size() - closes - 1], *c.failingCall ? c.failingCall : "WinHttpCrackUrl");

  EXPECT_EQ(submitted, submittedBefore);
  EXPECT_EQ(returned.View(), "r=0");
  EXPECT_EQ(headers.View(), kUnchanged);
  EXPECT_EQ(location.View(), kUnchanged);
  EXPECT_EQ(bytes.View(), kUnchanged);
}

// The close order expected once a request handle exists.
const Names kAllClosed = {"request", "connection", "session"};

// events counts the stages passed before the failing step: the platform check 0, cracking 1, the
// session 2, and so on up to receiving 8. Option and credential failures process none. Handles
// opened so far close: none before the timeouts step, only the session up to the connection, and
// all three from the request on. Both credential failures share the 707 text. The second option
// call fails as 708 with or without cookies.
INSTANTIATE_TEST_SUITE_P(
    Steps, FailureTest,
    testing::Values(
        FailureCase{
            "Platform", "WinHttpCheckPlatform", 1, "700 当前系统不支持WinHttp服务!"_gbk, 0, {}},
        FailureCase{"Address", "WinHttpCrackUrl", 1, "701 解析URL地址失败!"_gbk, 1, {}},
        FailureCase{"AddressWithoutScheme",
                    "",
                    0,
                    "701 解析URL地址失败!"_gbk,
                    1,
                    {},
                    "www.ferrostock.example/a"},
        FailureCase{"EmptyAddress", "", 0, "701 解析URL地址失败!"_gbk, 1, {}, ""},
        FailureCase{"Session", "WinHttpOpen", 1, "702 创建WinHttp会话失败!"_gbk, 2, {}},
        FailureCase{
            "Timeouts", "WinHttpSetTimeouts", 1, "705 设置超时时间失败!"_gbk, 3, {"session"}},
        FailureCase{
            "Connection", "WinHttpConnect", 1, "703 创建WinHttp连接失败!"_gbk, 4, {"session"}},
        FailureCase{"Request",
                    "WinHttpOpenRequest",
                    1,
                    "704 创建WinHttp请求失败!"_gbk,
                    5,
                    {"connection", "session"}},
        FailureCase{"ServerCredentials", "WinHttpSetCredentials", 1, "707 设置代理凭证失败!"_gbk, 0,
                    kAllClosed, "http://h.example/p", true, true},
        FailureCase{"ProxyCredentials", "WinHttpSetCredentials", 2, "707 设置代理凭证失败!"_gbk, 0,
                    kAllClosed, "http://h.example/p", true, true},
        FailureCase{"CertificateFlags", "WinHttpSetOption", 1, "忽略错误/证书错误  失败！"_gbk, 0,
                    kAllClosed},
        FailureCase{"DisableCookies", "WinHttpSetOption", 2, "708 禁止自动设置Cookies失败!"_gbk, 0,
                    kAllClosed},
        FailureCase{"RevocationWithCookies", "WinHttpSetOption", 2,
                    "708 禁止自动设置Cookies失败!"_gbk, 0, kAllClosed, "http://h.example/p", false,
                    false, true},
        FailureCase{"NoRedirect", "WinHttpSetOption", 3, "709 重定向设置失败!"_gbk, 0, kAllClosed,
                    "http://h.example/p", false, false, false, true},
        FailureCase{"Headers", "WinHttpAddRequestHeaders", 1, "710 设置协议头失败!"_gbk, 6,
                    kAllClosed},
        FailureCase{"Send", "WinHttpSendRequest", 1, "711 发送请求失败!"_gbk, 7, kAllClosed},
        FailureCase{"Receive", "WinHttpReceiveResponse", 1, "712 服务器未响应!"_gbk, 8,
                    kAllClosed}),
    [](const auto& info) { return std::string(info.param.name); });

// The certificate text ends in a full-width "！" and has two blanks before "失败".
TEST(AccessPageStatusText, CertificateTextBytes) {
  // The literal's GBK bytes are checked directly, because the visible difference from the other
  // texts is easy to lose when editing.
  const std::string_view text = "忽略错误/证书错误  失败！"_gbk.View();
  // These are the GBK bytes of the full-width exclamation mark, two bytes at the very end.
  EXPECT_EQ(text.substr(text.size() - 2), "\xA3\xA1");
  // Eight bytes from the end are the two blanks, followed by two GBK characters (four bytes) and
  // the two-byte mark.
  EXPECT_EQ(text.substr(text.size() - 8, 2), "  ");
}

// A canned reply and what the caller gets back from it.
struct PageCase {
  const char* name;
  // The reply the fake serves. failingCall and occurrence can add one scripted failure on top of
  // it.
  CannedReply reply;
  const char* failingCall = "";  // an extra scripted failure
  int occurrence = 0;
  // The caller's variables before the call.
  const char* submittedCookies = "";
  const char* returnedCookies = "";
  // merge is passed as mergeReturnedCookies.
  bool merge = true;
  bool noRedirect = false;
  // Expected, in UTF-8 (Chinese becomes GBK) except the bytes, which are compared raw.
  std::string page{};
  std::string status{};                   // kUnchanged: not written
  // false: the caller's sentinel must survive. true: the reply's block converted as any other
  // expected text.
  bool headersWritten = true;             // the reply's block, or the caller's value
  std::optional<std::string> bytes{};     // nullopt: not written
  std::optional<std::string> location{};  // nullopt: not written
  std::string returnedAfter{};
  std::string submittedAfter{};
  // Window events processed. For a full reply this is 9 stages plus one per header line plus one
  // after the charset search.
  int events = 0;
};

void PrintTo(const PageCase& c, std::ostream* os) {
  *os << c.name;
}

class PageTest : public AccessPageTest, public testing::WithParamInterface<PageCase> {};

TEST_P(PageTest, ReturnsThePageAndItsByproducts) {
  const PageCase& c = GetParam();
  // The reply is set before the failure is scripted, so a row can break a call on an otherwise
  // normal reply.
  transport_.SetReply(c.reply);
  if (*c.failingCall != '\0') transport_.FailCall(c.failingCall, c.occurrence);

  Text submitted(c.submittedCookies);
  Text returned(c.returnedCookies);
  Text headers(kUnchanged);
  Text location(kUnchanged);
  Text status(kUnchanged);
  Bytes bytes = Bytes::FromView(kUnchanged);
  const Text page = AccessPage({.url = "http://h.example/page",
                                .submittedCookies = &submitted,
                                .returnedCookies = &returned,
                                .responseHeaders = &headers,
                                .noRedirect = c.noRedirect,
                                .redirectLocation = &location,
                                .statusText = &status,
                                .responseBytes = &bytes,
                                .mergeReturnedCookies = c.merge});

  EXPECT_EQ(page.View(), Gbk(c.page));
  // A status left at the sentinel is compared raw, because the sentinel was never GBK-converted.
  EXPECT_EQ(status.View(), c.status == kUnchanged ? c.status : Gbk(c.status));
  EXPECT_EQ(headers.View(), c.headersWritten ? Gbk(c.reply.headerBlock) : kUnchanged);
  EXPECT_EQ(bytes.View(), c.bytes.value_or(std::string(kUnchanged)));
  EXPECT_EQ(location.View(), c.location.value_or(std::string(kUnchanged)));
  EXPECT_EQ(returned.View(), c.returnedAfter);
  EXPECT_EQ(submitted.View(), c.submittedAfter);
  EXPECT_EQ(transport_.eventsProcessed(), c.events);
  // Whatever the reply or failure, the request was opened in every row, so all three handles must
  // close.
  EXPECT_EQ(transport_.ClosedKinds(), kAllClosed);
}

// With two header lines, a full reply processes 9 + 2 + 1 = 12 events.
const char kOk[] = "HTTP/1.1 200 OK\r\n\r\n";  // two lines: the status line and the empty one

// In ReadFailsAfterOneChunk the 713 text replaces the status line, while the block is still
// written. When the buffered header query fails (occurrence 2), or when the size query fails
// (occurrence 1), the page is empty even though the body was read. Status, block and cookies stay
// unwritten, and only the 9 stage events run. In the redirect row, two cookies come back joined by
// "; " without their path attribute, and the 5 header lines give 9 + 5 + 1 events. Merging
// replaces a=1 by a=2 in place and writes the result to both cookie variables. Without merging,
// only the returned cookie is written. Returned cookies are appended to the caller's own value.
INSTANTIATE_TEST_SUITE_P(
    Replies, PageTest,
    testing::Values(
        PageCase{.name = "ChunkedBody",
                 .reply = {.headerBlock = kOk, .bodyChunks = {"<p>he", "llo", "</p>"}},
                 .page = "<p>hello</p>",
                 .status = "200 OK",
                 .bytes = "<p>hello</p>",
                 .events = 9 + 2 + 1},
        PageCase{.name = "NotFound",
                 .reply = {.headerBlock = "HTTP/1.1 404 Not Found\r\nServer: t\r\n\r\n",
                           .bodyChunks = {"gone"}},
                 .page = "gone",
                 .status = "404 Not Found",
                 .bytes = "gone",
                 .events = 9 + 3 + 1},
        PageCase{.name = "ChineseReasonPhrase",
                 .reply = {.headerBlock = "HTTP/1.1 200 成功\r\n\r\n", .bodyChunks = {"x"}},
                 .page = "x",
                 .status = "200 成功",
                 .bytes = "x",
                 .events = 9 + 2 + 1},
        // The page text ends at the NUL; the raw bytes keep everything.
        PageCase{.name = "BodyWithNul",
                 .reply = {.headerBlock = kOk, .bodyChunks = {"ab\0cd"s}},
                 .page = "ab",
                 .status = "200 OK",
                 .bytes = "ab\0cd"s,
                 .events = 9 + 2 + 1},
        PageCase{.name = "EmptyBody",
                 .reply = {.headerBlock = "HTTP/1.1 204 No Content\r\n\r\n"},
                 .page = "",
                 .status = "204 No Content",
                 .bytes = "",
                 .events = 9 + 2 + 1},
        // A broken read keeps what arrived, and the 713 text with it: the status line would
        // report the body as whole. The block keeps the status line.
        PageCase{.name = "ReadFailsAfterOneChunk",
                 .reply = {.headerBlock = kOk,
                           .bodyChunks = {"part1", "part2"},
                           .readFailsAfterChunks = 1},
                 .page = "part1",
                 .status = "713 读取数据失败!",
                 .bytes = "part1",
                 .events = 9 + 2 + 1},
        // Without a header block the 713 text stays and nothing else is written.
        PageCase{.name = "ReadFailsAndHeaderBlockUnreadable",
                 .reply = {.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n",
                           .bodyChunks = {"part1", "part2"},
                           .readFailsAfterChunks = 1},
                 .failingCall = "WinHttpQueryHeaders",
                 .occurrence = 2,
                 .returnedCookies = "r=0",
                 .page = "",
                 .status = "713 读取数据失败!",
                 .headersWritten = false,
                 .returnedAfter = "r=0",
                 .events = 9},
        PageCase{.name = "HeaderBlockUnreadable",
                 .reply = {.headerBlock = kOk, .bodyChunks = {"whole"}},
                 .failingCall = "WinHttpQueryHeaders",
                 .occurrence = 2,
                 .page = "",
                 .status = std::string(kUnchanged),
                 .headersWritten = false,
                 .events = 9},
        PageCase{.name = "SizeQueryReportsNothing",
                 .reply = {.headerBlock = kOk, .bodyChunks = {"whole"}},
                 .failingCall = "WinHttpQueryHeaders",
                 .occurrence = 1,
                 .page = "",
                 .status = std::string(kUnchanged),
                 .headersWritten = false,
                 .events = 9},
        // A failing availability query ends the body silently.
        PageCase{.name = "AvailabilityQueryFails",
                 .reply = {.headerBlock = kOk, .bodyChunks = {"first", "second"}},
                 .failingCall = "WinHttpQueryDataAvailable",
                 .occurrence = 2,
                 .page = "first",
                 .status = "200 OK",
                 .bytes = "first",
                 .events = 9 + 2 + 1},
        PageCase{.name = "RedirectResponseNotFollowed",
                 .reply = {.headerBlock = "HTTP/1.1 302 Found\r\nSet-Cookie: a=1; path=/\r\n"
                                          "Location: /next?x=1\r\nSet-Cookie: b=2\r\n\r\n"},
                 .noRedirect = true,
                 .page = "",
                 .status = "302 Found",
                 .bytes = "",
                 .location = "/next?x=1",
                 .returnedAfter = "a=1; b=2",
                 .events = 9 + 5 + 1},
        PageCase{.name = "CookiesMerged",
                 .reply = {.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: a=2; path=/\r\n\r\n"},
                 .submittedCookies = "a=1; s=9",
                 .page = "",
                 .status = "200 OK",
                 .bytes = "",
                 .returnedAfter = "a=2; s=9",
                 .submittedAfter = "a=2; s=9",
                 .events = 9 + 3 + 1},
        PageCase{.name = "CookiesNotMerged",
                 .reply = {.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: a=2; path=/\r\n\r\n"},
                 .submittedCookies = "a=1; s=9",
                 .merge = false,
                 .page = "",
                 .status = "200 OK",
                 .bytes = "",
                 .returnedAfter = "a=2",
                 .submittedAfter = "a=1; s=9",
                 .events = 9 + 3 + 1},
        PageCase{.name = "CookiesAppendedToCallersValue",
                 .reply = {.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n\r\n"},
                 .returnedCookies = "old=0; ",
                 .page = "",
                 .status = "200 OK",
                 .bytes = "",
                 .returnedAfter = "old=0; c=3",
                 .events = 9 + 3 + 1},
        // A page declaring UTF-8 comes back as GBK; the raw bytes stay UTF-8.
        PageCase{
            .name = "Utf8Page",
            .reply = {.headerBlock = kOk, .bodyChunks = {"<meta charset=\"utf-8\"><p>中文</p>"}},
            .page = "<meta charset=\"utf-8\"><p>中文</p>",
            .status = "200 OK",
            .bytes = "<meta charset=\"utf-8\"><p>中文</p>",
            .events = 9 + 2 + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The failure detail is the failing step's cause, written beside its status text: the code, the
// phrase for it and the transport's words. A call that fails without a cause clears the caller's
// value; a call without a failure leaves it alone.
TEST(AccessPageFailureDetail, TheFailingStepsCauseBesideItsStatusText) {
  // One row: the scripted cause of the failing call, the status expected and the exact detail. A
  // detail equal to the sentinel means the detail must not be written.
  struct Case {
    const char* name;
    const char* failingCall;
    int occurrence;
    platform::LastError cause;
    CannedReply reply;
    std::string status;  // UTF-8
    std::string detail;  // UTF-8; kUnchanged: not written
    Text url = "http://h.example/page";
  };
  // The detail is the code, then a phrase when the code has one, then the transport's words in
  // full-width parentheses. "87 参数错误" shows that empty words drop the parentheses, and 99999 shows
  // a code without a phrase. An empty cause clears the detail to "". The address without a scheme
  // and the broken body get their codes from the fake itself rather than from a script.
  const Case cases[] = {
      {"refused",
       "WinHttpSendRequest",
       1,
       {platform::ERROR_WINHTTP_CANNOT_CONNECT,
        u"Failed to connect to h.example port 80: Connection refused"},
       {},
       "711 发送请求失败!",
       "12029 无法连接到服务器（Failed to connect to h.example port 80: Connection refused）"},
      {"no head in time",
       "WinHttpReceiveResponse",
       1,
       {platform::ERROR_WINHTTP_TIMEOUT, u"Nothing received for 30000 ms"},
       {},
       "712 服务器未响应!",
       "12002 超时未得到回应（Nothing received for 30000 ms）"},
      {"option refused, returns at once",
       "WinHttpSetOption",
       1,
       {platform::ERROR_INVALID_PARAMETER, u""},
       {},
       "忽略错误/证书错误  失败！",
       "87 参数错误"},
      {"a code without a phrase",
       "WinHttpOpen",
       1,
       {99999, u"some words"},
       {},
       "702 创建WinHttp会话失败!",
       "99999（some words）"},
      {"no cause given", "WinHttpConnect", 1, {}, {}, "703 创建WinHttp连接失败!", ""},
      {"the transport's own failure",
       "",
       0,
       {},
       {},
       "701 解析URL地址失败!",
       "12006 不支持的协议",
       "www.ferrostock.example/a"},
      // The 713 text stays beside the detail of why the body broke off.
      {"body broken off",
       "",
       0,
       {},
       {.headerBlock = "HTTP/1.1 200 OK\r\n\r\n",
        .bodyChunks = {"part1", "part2"},
        .readFailsAfterChunks = 1},
       "713 读取数据失败!",
       "12030 连接中断（Connection reset by peer）"},
      {"no failure", "", 0, {}, {.bodyChunks = {"whole"}}, "200 OK", std::string(kUnchanged)},
  };
  // Each case builds its own fake, so the records, scripted failures and fault checks of one case
  // never carry into the next. This is a plain TEST, so no fixture TearDown runs, which is why the
  // fault list is checked at the end of the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport transport;
    transport.SetReply(c.reply);
    if (*c.failingCall != '\0') transport.FailCall(c.failingCall, c.occurrence, c.cause);
    Text status(kUnchanged);
    Text detail(kUnchanged);
    AccessPage({.url = c.url, .statusText = &status, .failureDetail = &detail});
    EXPECT_EQ(status.View(), Gbk(c.status));
    // On failure, the detail is printed as UTF-8 so that the Chinese is readable in the gtest
    // output.
    EXPECT_EQ(detail.View(), Gbk(c.detail)) << TextToUtf8(detail);
    EXPECT_EQ(transport.Faults(), Names());
  }
}

// The body kept is bounded: a chunk that would pass the limit is read only up to it, and more
// body reported after that fails the read without being read. A body that ends at the limit is
// whole. The page and the block are handed back as for any broken read.
TEST(AccessPageBodyLimit, ReadsUpToTheLimitAndFailsPastIt) {
  // reads lists numberOfBytesToRead for each read, and shows whether a chunk was cut to fit or
  // skipped.
  struct Case {
    const char* name;
    std::vector<std::string> chunks;
    std::int64_t limit;
    std::string bytes;
    std::vector<std::int64_t> reads;  // numberOfBytesToRead of each read, in order
    std::string status;               // UTF-8
    std::string detail;               // UTF-8; kUnchanged: not written
  };
  // The shared opening of the limit detail. Each row appends the limit and a closing full-width
  // parenthesis.
  const std::string past = "正文超过上限（the body passed the limit of ";
  // "a chunk across the limit": with a limit of 4, after reading 3 bytes only 1 more is read,
  // giving "abcd". "more after the limit": the third chunk is reported but never read. A limit of
  // 0 or below reads nothing, and the detail names 0 bytes. An empty body with no room is still
  // whole.
  const Case cases[] = {
      {"under the limit", {"abc", "de"}, 6, "abcde", {3, 2}, "200 OK", std::string(kUnchanged)},
      {"ends at the limit", {"abc", "de"}, 5, "abcde", {3, 2}, "200 OK", std::string(kUnchanged)},
      {"a chunk across the limit",
       {"abc", "defgh"},
       4,
       "abcd",
       {3, 1},
       "713 读取数据失败!",
       past + "4 bytes）"},
      {"more after the limit",
       {"abc", "de", "f"},
       5,
       "abcde",
       {3, 2},
       "713 读取数据失败!",
       past + "5 bytes）"},
      {"nothing kept", {"a"}, 0, "", {}, "713 读取数据失败!", past + "0 bytes）"},
      {"a negative limit keeps nothing",
       {"a"},
       -1,
       "",
       {},
       "713 读取数据失败!",
       past + "0 bytes）"},
      {"an empty body within no room", {}, 0, "", {}, "200 OK", std::string(kUnchanged)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport transport;
    // The reply carries a cookie, so the checks below can show that the block and the cookies are
    // written even when the limit fails the read.
    transport.SetReply(
        {.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n", .bodyChunks = c.chunks});
    Text status(kUnchanged);
    Text detail(kUnchanged);
    Text headers;
    Text cookies;
    Bytes bytes;
    const Text page = AccessPage({.url = "http://h.example/",
                                  .returnedCookies = &cookies,
                                  .responseHeaders = &headers,
                                  .statusText = &status,
                                  .responseBytes = &bytes,
                                  .failureDetail = &detail,
                                  .maxBodyBytes = c.limit});
    // The page and the raw bytes are the same here, because no row's body contains a NUL or
    // non-ASCII bytes.
    EXPECT_EQ(page.View(), c.bytes);
    EXPECT_EQ(bytes.View(), c.bytes);
    EXPECT_EQ(status.View(), Gbk(c.status));
    EXPECT_EQ(detail.View(), Gbk(c.detail)) << TextToUtf8(detail);
    EXPECT_EQ(headers.View(), "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n");
    EXPECT_EQ(cookies.View(), "a=1");
    std::vector<std::int64_t> reads;
    for (const RecordedCall& read : transport.CallsNamed("WinHttpReadData")) {
      reads.push_back(read.Number("numberOfBytesToRead"));
    }
    EXPECT_EQ(reads, c.reads);
    EXPECT_EQ(transport.Faults(), Names());
  }
}

// A body past the first MiB is a large one: the read loop asks once for the length the response
// declares and reads into that room. The declared length only sizes the room: the limit, a body
// longer or shorter than declared, one without a length, a cut and an early NUL all come out as
// for any other body.
TEST(AccessPageLargeBody, DeclaredLengthSizesTheRoomAndNothingElse) {
  // Worked numbers: kMiB is 1048576, so declared3 declares 3145728 bytes, exactly the three chunks
  // a, b and c.
  constexpr std::size_t kMiB = 1 << 20;
  const std::string a(kMiB, 'a');
  std::string b(kMiB, 'b');
  const std::string c(kMiB, 'c');
  // The copy has a NUL at offset 100. The page must stop there, while the raw bytes keep all of
  // it.
  std::string withNul = b;
  withNul[100] = '\0';
  const std::string declared3 = "HTTP/1.1 200 OK\r\nContent-Length: 3145728\r\n\r\n";
  const std::string past = "正文超过上限（the body passed the limit of ";
  struct Case {
    const char* name;
    std::string headerBlock;
    std::vector<std::string> chunks;
    std::optional<int> readFailsAfterChunks;
    std::int64_t limit;
    std::string bytes;
    std::string page;
    std::string status;  // UTF-8
    // Empty means the detail is not compared. This applies where the detail text is not the point
    // of the row.
    std::string detail;  // UTF-8; empty: not checked
  };
  // With a limit of 2*kMiB + 5, the third chunk is cut to "ccccc" and the read fails, even though
  // the declared length is larger. In the other rows, a declared length that is too small, too
  // large or missing still reads exactly the chunks sent. The cut row stops after two chunks with
  // 713. The NUL row's page is a + the first 100 bytes of b.
  const Case cases[] = {
      {"declared past the limit",
       declared3,
       {a, b, c},
       std::nullopt,
       static_cast<std::int64_t>(2 * kMiB + 5),
       a + b + "ccccc",
       a + b + "ccccc",
       "713 读取数据失败!",
       past + std::to_string(2 * kMiB + 5) + " bytes）"},
      {"declared as the body is",
       declared3,
       {a, b, c},
       std::nullopt,
       kDefaultMaxBodyBytes,
       a + b + c,
       a + b + c,
       "200 OK",
       ""},
      {"declared shorter than the body",
       "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n",
       {a, b, "tail"},
       std::nullopt,
       kDefaultMaxBodyBytes,
       a + b + "tail",
       a + b + "tail",
       "200 OK",
       ""},
      {"declared longer than the body",
       "HTTP/1.1 200 OK\r\nContent-Length: 900000000\r\n\r\n",
       {a, b},
       std::nullopt,
       kDefaultMaxBodyBytes,
       a + b,
       a + b,
       "200 OK",
       ""},
      {"no length declared",
       "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
       {a, b, c},
       std::nullopt,
       kDefaultMaxBodyBytes,
       a + b + c,
       a + b + c,
       "200 OK",
       ""},
      {"cut after the room was given",
       declared3,
       {a, b, c},
       2,
       kDefaultMaxBodyBytes,
       a + b,
       a + b,
       "713 读取数据失败!",
       ""},
      {"a NUL past the first MiB",
       declared3,
       {a, withNul, c},
       std::nullopt,
       kDefaultMaxBodyBytes,
       a + withNul + c,
       a + b.substr(0, 100),
       "200 OK",
       ""},
  };
  for (const Case& t : cases) {
    SCOPED_TRACE(t.name);
    RecordingTransport transport;
    transport.SetReply({.headerBlock = t.headerBlock,
                        .bodyChunks = t.chunks,
                        .readFailsAfterChunks = t.readFailsAfterChunks});
    Text status;
    Text detail;
    Bytes bytes;
    const Text page = AccessPage({.url = "http://h.example/",
                                  .statusText = &status,
                                  .responseBytes = &bytes,
                                  .failureDetail = &detail,
                                  .maxBodyBytes = t.limit});
    // EXPECT_TRUE with the length is used instead of EXPECT_EQ, so that a mismatch does not print
    // megabytes of body.
    EXPECT_TRUE(page.View() == t.page) << page.Length();
    EXPECT_TRUE(bytes.View() == t.bytes) << bytes.Size();
    EXPECT_EQ(status.View(), Gbk(t.status));
    if (!t.detail.empty()) {
      EXPECT_EQ(TextToUtf8(detail), t.detail);
    }
    // Counts only header queries for the content length as a 64-bit number. Exactly one must occur
    // in each row, even when no length is declared.
    int lengthQueries = 0;
    for (const RecordedCall& query : transport.CallsNamed("WinHttpQueryHeaders")) {
      lengthQueries += query.Number("infoLevel") == (platform::WINHTTP_QUERY_CONTENT_LENGTH |
                                                     platform::WINHTTP_QUERY_FLAG_NUMBER64);
    }
    EXPECT_EQ(lengthQueries, 1);
    for (const RecordedCall& read : transport.CallsNamed("WinHttpReadData")) {
      // No read may ask for more than the limit, whatever room the declared length suggested.
      EXPECT_LE(read.Number("numberOfBytesToRead"), t.limit);
    }
    EXPECT_EQ(transport.Faults(), Names());
  }
}

// The transport takes a request body's length as a 32-bit DWORD. A longer body is not sent cut to
// its length modulo 2^32: the send step fails before the transport is asked, and the finishing
// steps run as for a failed send. The body is never touched, so its memory is never used.
TEST_F(AccessPageTest, ARequestBodyTooLongForTheTransportIsNotSent) {
  Bytes body;
  // Worked number: 2^32 + 7 is 4294967303 bytes, one more than 2^32 + 6. Taken modulo 2^32, that
  // length would become 7.
  body.Extend((std::int64_t{1} << 32) + 7);
  Text status(kUnchanged);
  Text detail(kUnchanged);
  Text headers(kUnchanged);
  const Text page = AccessPage({.url = "http://h.example/",
                                .method = 1,
                                .responseHeaders = &headers,
                                .statusText = &status,
                                .postBytes = std::move(body),
                                .failureDetail = &detail});
  EXPECT_EQ(page.View(), "");
  // The failure uses the send step's own 711 text, as if the transport had refused the send.
  EXPECT_EQ(status, "711 发送请求失败!"_gbk);
  EXPECT_EQ(TextToUtf8(detail),
            "请求正文过长（the request body of 4294967303 bytes is longer than the 4294967295 "
            "bytes a request can send）");
  // The headers are never received, so the caller's block stays untouched.
  EXPECT_EQ(headers.View(), kUnchanged);
  EXPECT_TRUE(transport_.CallsNamed("WinHttpSendRequest").empty());
  EXPECT_TRUE(transport_.CallsNamed("WinHttpReceiveResponse").empty());
  // Seven events are processed, the same count FailureTest expects for a failed
  // WinHttpSendRequest.
  EXPECT_EQ(transport_.eventsProcessed(), 7);
  EXPECT_EQ(transport_.ClosedKinds(), kAllClosed);
}

// Outputs the caller leaves out are not written anywhere, even on the paths that write them.
TEST_F(AccessPageTest, OutputsLeftOutAreNotNeeded) {
  // The reply exercises the cookie, location, block and broken-read paths. Every one of them would
  // write an output if the caller had given that output.
  transport_.SetReply({.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\nLocation: /x\r\n\r\n",
                       .bodyChunks = {"part", "rest"},
                       .readFailsAfterChunks = 1});
  // Only the address is given. The page still holds what arrived before the read failed.
  EXPECT_EQ(AccessPage({.url = "http://h.example/"}).View(), "part");
}

// A window event handled inside the request may start a second request; it runs on its own
// handles and the outer request carries on unaffected.
TEST_F(AccessPageTest, NestedRequestFromAPendingEvent) {
  transport_.SetReply(
      {.headerBlock = "HTTP/1.1 200 OK\r\nSet-Cookie: o=1\r\n\r\n", .bodyChunks = {"outer"}});
  Text innerPage;
  Text innerStatus;
  std::vector<std::string> innerFaults;
  // The handler runs only for event 1, once. It builds a new fake so that the nested request's
  // calls, failures and faults are kept apart from transport_.
  transport_.OnEvent([&](int event) {
    if (event != 1) return;
    RecordingTransport inner;
    inner.SetReply({.headerBlock = "HTTP/1.1 201 Created\r\n\r\n", .bodyChunks = {"inner"}});
    // The nested call runs while the outer request is between stages, using its own handles and
    // its own reply.
    innerPage = AccessPage({.url = "http://other.example/", .statusText = &innerStatus});
    innerFaults = inner.Faults();
  });
  Text status;
  Text cookies;
  const Text page =
      AccessPage({.url = "http://h.example/", .returnedCookies = &cookies, .statusText = &status});
  // The nested request completes with its own page and status, and with no faults on its fake.
  EXPECT_EQ(innerPage.View(), "inner");
  EXPECT_EQ(innerStatus.View(), "201 Created");
  EXPECT_EQ(innerFaults, Names());
  EXPECT_EQ(page.View(), "outer");
  EXPECT_EQ(status.View(), "200 OK");
  EXPECT_EQ(cookies.View(), "o=1");
  // The outer request still sees its own cookie, page and status. It processes the full 9 + 3 + 1
  // events of a three-line reply, unchanged by the nested request's events.
  EXPECT_EQ(transport_.eventsProcessed(), 9 + 3 + 1);
}

}  // namespace
}  // namespace vantorel
