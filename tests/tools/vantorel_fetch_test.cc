// vantorel-fetch: its command line read into options and parameters, its Base64, and the real
// program run against the loopback servers for its JSON and exit status.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "text/code_page_conversion.h"
#include "tools/base64.h"
#include "tools/fetch_options.h"

namespace vantorel::tools {
namespace {

using namespace std::string_literals;
using loopback::Authority;
using test::ChildRun;

// Short form of ParseFetchCommandLine, so the cases can pass their arguments as a braced list.
CommandLine Parse(std::vector<std::string_view> arguments) {
  return ParseFetchCommandLine(arguments);
}

// ---------------------------------------------------------------------------------------------
// The command line.

TEST(FetchCommandLine, EveryOptionSetsItsField) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::function<void(FetchOptions&)> expect;  // changes from the defaults
  };
  // --method takes any int32, negatives included. --max-body takes any non-negative 64-bit value.
  // An empty --post matches the defaults, so the default post text is empty.
  const Case cases[] = {
      {{"http://h/"}, [](FetchOptions&) {}},
      {{"--method", "1"}, [](FetchOptions& o) { o.method = 1; }},
      {{"--method", "-1"}, [](FetchOptions& o) { o.method = -1; }},
      {{"--method", "2147483647"}, [](FetchOptions& o) { o.method = 2147483647; }},
      {{"--post", "a=1&b=中"}, [](FetchOptions& o) { o.postText = "a=1&b=中"; }},
      {{"--post-file", "/some/file"}, [](FetchOptions& o) { o.postFile = "/some/file"; }},
      {{"--cookies", "a=1; b=2"}, [](FetchOptions& o) { o.submittedCookies = "a=1; b=2"; }},
      {{"--returned-cookies", "x=9"}, [](FetchOptions& o) { o.returnedCookies = "x=9"; }},
      // The four characters \r\n become CR LF; a lone backslash stays.
      {{"--headers", R"(X-A: 1\r\nX-B: 2\r\n\n\x)"},
       [](FetchOptions& o) { o.extraHeaders = "X-A: 1\r\nX-B: 2\r\n\\n\\x"; }},
      {{"--no-redirect"}, [](FetchOptions& o) { o.noRedirect = true; }},
      {{"--user", "alice"}, [](FetchOptions& o) { o.userName = "alice"; }},
      {{"--password", "s3cret:x"}, [](FetchOptions& o) { o.password = "s3cret:x"; }},
      {{"--proxy", "127.0.0.1:8080"}, [](FetchOptions& o) { o.proxy = "127.0.0.1:8080"; }},
      {{"--proxy-user", "walt"}, [](FetchOptions& o) { o.proxyUser = "walt"; }},
      {{"--proxy-password", "p w"}, [](FetchOptions& o) { o.proxyPassword = "p w"; }},
      {{"--timeout", "5"}, [](FetchOptions& o) { o.timeoutSeconds = 5; }},
      {{"--timeout", "-3"}, [](FetchOptions& o) { o.timeoutSeconds = -3; }},
      {{"--no-merge"}, [](FetchOptions& o) { o.mergeReturnedCookies = false; }},
      {{"--no-default-headers"}, [](FetchOptions& o) { o.addDefaultHeaders = false; }},
      {{"--no-normalize"}, [](FetchOptions& o) { o.normalizeNames = false; }},
      {{"--max-body", "1000"}, [](FetchOptions& o) { o.maxBodyBytes = 1000; }},
      {{"--max-body", "0"}, [](FetchOptions& o) { o.maxBodyBytes = 0; }},
      {{"--max-body", "9223372036854775807"},
       [](FetchOptions& o) { o.maxBodyBytes = 9223372036854775807; }},
      // A value is the next argument whatever it looks like; the last of a repeat wins.
      {{"--post", "--no-redirect"}, [](FetchOptions& o) { o.postText = "--no-redirect"; }},
      {{"--post", ""}, [](FetchOptions&) {}},
      {{"--method", "3", "--method", "4"}, [](FetchOptions& o) { o.method = 4; }},
  };
  for (const Case& c : cases) {
    // The address first, or last: options and address come in any order.
    for (const bool urlFirst : {true, false}) {
      std::vector<std::string_view> arguments = c.arguments;
      // The first case already holds the address; inserting a second one would give the
      // more-than-one-address error instead.
      if (arguments.front() != "http://h/") {
        arguments.insert(urlFirst ? arguments.begin() : arguments.end(), "http://h/");
      }
      const CommandLine line = Parse(arguments);
      // ASSERT stops at the first case that fails to parse, printing the parser's error.
      ASSERT_EQ(line.kind, CommandLine::Kind::kFetch) << c.arguments.front() << ": " << line.error;
      // The expectation is a default FetchOptions plus the address plus the case's own changes.
      // Comparing whole structs also catches an option that changes a field besides its own.
      FetchOptions expected;
      expected.url = "http://h/";
      c.expect(expected);
      EXPECT_TRUE(line.options == expected) << c.arguments.front();
    }
  }
}

TEST(FetchCommandLine, UsageErrors) {
  struct Case {
    std::vector<std::string_view> arguments;
    std::string message;
  };
  // An option and its value must be separate arguments, so --post=x is unknown. With no address
  // the error names that, even after a valid option.
  const Case cases[] = {
      {{}, "no address given"},
      {{"--no-redirect"}, "no address given"},
      {{"http://h/", "--bogus"}, "unknown option --bogus"},
      {{"http://h/", "--post=x"}, "unknown option --post=x"},
      {{"http://h/", "-x"}, "unknown option -x"},
      {{"http://h/", "http://other/"}, "more than one address: http://other/"},
      // The message stays one line whatever the argument holds.
      {{"http://h/", "--x\ny\r"}, "unknown option --x?y?"},
      {{"http://h/", "--timeout", "1\n2"}, "option --timeout needs a whole number, not \"1?2\""},
      // Ill-formed UTF-8 would go out as "?", which can move where a query starts.
      {{"http://h/?a=\xFF&b=1"}, "the address is not valid UTF-8"},
      {{"http://h/", "--cookies", "a=\xC0\xAF"}, "option --cookies is not valid UTF-8"},
      {{"http://h/", "--headers", "X: \xED\xA0\x80"}, "option --headers is not valid UTF-8"},
      {{"http://h/", "--proxy-password", "\xE4\xB8"}, "option --proxy-password is not valid UTF-8"},
      {{"http://h/", "--max-body", "-1"},
       "option --max-body needs a whole number of bytes, not \"-1\""},
      {{"http://h/", "--max-body", "1k"},
       "option --max-body needs a whole number of bytes, not \"1k\""},
      {{"http://h/", "--max-body", "9223372036854775808"},
       "option --max-body needs a whole number of bytes, not \"9223372036854775808\""},
  };
  for (const Case& c : cases) {
    const CommandLine line = Parse(c.arguments);
    // Both the kind and the exact one-line message must match.
    EXPECT_EQ(line.kind, CommandLine::Kind::kUsageError) << c.message;
    EXPECT_EQ(line.error, c.message);
  }
  // Every option with a value, given without one or with a bad number.
  for (const std::string_view option :
       {"--method", "--post", "--post-file", "--cookies", "--returned-cookies", "--headers",
        "--user", "--password", "--proxy", "--proxy-user", "--proxy-password", "--timeout",
        "--max-body"}) {
    const CommandLine line = Parse({"http://h/", option});
    EXPECT_EQ(line.kind, CommandLine::Kind::kUsageError) << option;
    EXPECT_EQ(line.error, "option " + std::string(option) + " needs a value");
  }
  for (const std::string_view option : {"--method", "--timeout"}) {
    // A whole number is an optional minus and decimal digits inside the int32 range. Empty text,
    // letters, a suffix, a leading space, a fraction, a plus sign, 2147483648 and hex all fail.
    for (const std::string_view bad : {"", "x", "1x", " 1", "1.5", "+1", "2147483648", "0x10"}) {
      const CommandLine line = Parse({"http://h/", option, bad});
      EXPECT_EQ(line.kind, CommandLine::Kind::kUsageError) << option << " " << bad;
      EXPECT_NE(line.error.find("needs a whole number"), std::string::npos) << line.error;
    }
  }
  // Arguments are checked in order and the first that decides wins: an unknown option before
  // --help is an error, and --help before it asks for help.
  EXPECT_EQ(Parse({"http://h/", "--bogus", "--help"}).kind, CommandLine::Kind::kUsageError);
  EXPECT_EQ(Parse({"--help", "--bogus"}).kind, CommandLine::Kind::kHelp);
}

TEST(FetchCommandLine, ParametersInCodePage936AndThePostFileRead) {
  // Every field is set away from its default, so the conversion of each can be seen.
  FetchOptions options;
  options.url = "http://h/页";
  options.method = 1;
  options.postText = "文=1";
  options.extraHeaders = "X-名: 值\r\nX-B: 2";
  options.userName = "用户";
  options.password = "密";
  options.proxy = "p:1";
  options.proxyUser = "代";
  options.proxyPassword = "理";
  options.timeoutSeconds = 7;
  options.noRedirect = true;
  options.mergeReturnedCookies = false;
  options.addDefaultHeaders = false;
  options.normalizeNames = false;
  options.maxBodyBytes = 12345;
  std::string error;
  // Texts are converted from UTF-8 to code page 936; error carries the reason when no parameters
  // come back.
  const std::optional<AccessPageParameters> p = ToAccessPageParameters(options, error);
  ASSERT_TRUE(p) << error;
  EXPECT_EQ(p->url, TextFromUtf8("http://h/页"));
  EXPECT_EQ(p->url.View(), "http://h/\xD2\xB3");  // 页 in code page 936
  EXPECT_EQ(p->method, 1);
  EXPECT_EQ(p->postText, TextFromUtf8("文=1"));
  EXPECT_EQ(p->extraHeaders, TextFromUtf8("X-名: 值\r\nX-B: 2"));
  EXPECT_EQ(p->userName, TextFromUtf8("用户"));
  EXPECT_EQ(p->password, TextFromUtf8("密"));
  // The proxy is plain ASCII, so its bytes come through unchanged.
  EXPECT_EQ(p->proxy.View(), "p:1");
  EXPECT_EQ(p->proxyUser, TextFromUtf8("代"));
  EXPECT_EQ(p->proxyPassword, TextFromUtf8("理"));
  EXPECT_EQ(p->timeoutSeconds, 7);
  EXPECT_TRUE(p->noRedirect);
  EXPECT_FALSE(p->mergeReturnedCookies);
  EXPECT_FALSE(p->addDefaultHeaders);
  EXPECT_FALSE(p->normalizeNames);
  EXPECT_EQ(p->maxBodyBytes, 12345);
  // Both structs have the same default body limit, so leaving out --max-body changes nothing after
  // conversion.
  EXPECT_EQ(FetchOptions().maxBodyBytes, AccessPageParameters().maxBodyBytes);
  // With no post file the body stays in postText and postBytes is empty.
  EXPECT_TRUE(p->postBytes.Empty());

  // The post file's bytes exactly, NUL and non-UTF-8 bytes included.
  char path[] = "/tmp/vantorel-fetch-test-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // The s suffix keeps the NUL inside the string; without it the literal would end at the NUL. The
  // 70000 'z' bytes make the file larger than one small read.
  const std::string content = "a\0b\xFF\r\n"s + std::string(70000, 'z');
  ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
  close(fd);
  options.postFile = path;
  const std::optional<AccessPageParameters> withFile = ToAccessPageParameters(options, error);
  // The file is removed before any assertion, so a failure does not leave it behind.
  unlink(path);
  ASSERT_TRUE(withFile) << error;
  EXPECT_TRUE(withFile->postBytes.View() == content);

  // A missing file and a directory both fail, and the message names the path.
  for (const char* unreadable : {"/nonexistent/vantorel-fetch-post", "/tmp"}) {
    options.postFile = unreadable;
    // Cleared so that find sees only this call's message.
    error.clear();
    EXPECT_FALSE(ToAccessPageParameters(options, error)) << unreadable;
    EXPECT_NE(error.find(unreadable), std::string::npos) << error;
  }
}

TEST(Base64, EncodesTheStandardVectorsAndAnyByte) {
  // The foobar series covers 0, 1 and 2 padding characters. The byte cases reach the + and /
  // characters and NUL and 0xFF input.
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      {"\0\0\0"s, "AAAA"},
      {"\xFF\xFF\xFF", "////"},
      {"\xFB\xEF\xBE", "++++"},
      {"\0\xFF"s, "AP8="},
  };
  for (const auto& [bytes, text] : cases) {
    // The chars are viewed as bytes to build the span Base64Encode takes.
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    EXPECT_EQ(Base64Encode({data, bytes.size()}), text) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// The program.

// Runs vantorel-fetch with these arguments; killed if it has not ended within 30 seconds.
ChildRun RunFetch(const std::vector<std::string>& arguments) {
  // The built program's path, from VANTOREL_FETCH_BINARY, goes first as argv[0].
  std::vector<std::string> argv = {VANTOREL_FETCH_BINARY};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return test::RunChild(argv, std::chrono::seconds(30));
}

nlohmann::json ParseReport(const ChildRun& run) {
  // With exceptions off, text that is not JSON gives a discarded value instead of throwing, which
  // is why tests check is_object before reading keys.
  return nlohmann::json::parse(run.out, nullptr, /*allow_exceptions=*/false);
}

// The report's keys, in the order printed.
std::vector<std::string> Keys(const std::string& out) {
  // ordered_json keeps keys in document order, which plain json would not.
  const nlohmann::ordered_json report =
      nlohmann::ordered_json::parse(out, nullptr, /*allow_exceptions=*/false);
  std::vector<std::string> keys;
  if (report.is_object()) {
    for (const auto& item : report.items()) keys.push_back(item.key());
  }
  return keys;
}

std::string Origin() {
  return "http://" + Authority(loopback::Origin());
}

TEST(FetchProgram, ReportsEveryOutputAsJson) {
  const ChildRun run =
      RunFetch({Origin() + "/nul", "--cookies", "a=1", "--returned-cookies", "x=9"});
  // The exit-code assertion prints stderr when the run failed.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  const std::vector<std::string> keys = {
      "pageText",         "statusText",      "failureDetail",
      "responseHeaders",  "returnedCookies", "submittedCookies",
      "redirectLocation", "responseBytes",   "responseBytesLength"};
  // All nine keys appear in this order even when there is no redirect.
  EXPECT_EQ(Keys(run.out), keys);
  const nlohmann::json report = ParseReport(run);
  // The /nul body is 12 bytes with a NUL inside. pageText stops at the NUL, while responseBytes
  // carries all 12 in Base64.
  EXPECT_EQ(report["pageText"], "before");
  EXPECT_EQ(report["statusText"], "200 OK");
  EXPECT_EQ(report["failureDetail"], "");
  EXPECT_EQ(report["responseHeaders"],
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: 12\r\n"
            "Connection: close\r\n\r\n");
  EXPECT_EQ(report["returnedCookies"], "x=9; a=1");  // appended, then merged with the submitted
  EXPECT_EQ(report["submittedCookies"], "x=9; a=1");
  // No redirect gives JSON null, not empty text.
  EXPECT_TRUE(report["redirectLocation"].is_null());
  EXPECT_EQ(report["responseBytes"], "YmVmb3JlAGFmdGVy");  // before NUL after
  EXPECT_EQ(report["responseBytesLength"], 12);
}

TEST(FetchProgram, OptionsReachTheWireAndTextsComeBackAsUtf8) {
  char path[] = "/tmp/vantorel-fetch-post-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // Four bytes with a NUL in the middle, so a body cut at the NUL would show.
  ASSERT_EQ(write(fd, "k=\0v", 4), 4);
  close(fd);
  // The post file wins over --post, so "ignored" never reaches the wire. With default headers off,
  // only Host, the extra headers and Content-Length are sent, and x-a goes out as X-A.
  const ChildRun post =
      RunFetch({Origin() + "/echo", "--method", "1", "--post", "ignored", "--post-file", path,
                "--no-default-headers", "--headers", R"(x-a: 1\r\nX-B: 2)"});
  unlink(path);
  ASSERT_EQ(post.exitCode, 0) << post.err;
  const std::string host = "Host: " + Authority(loopback::Origin()) + "\r\n";
  // /echo sends back the whole request it received, so the expected bytes are the request as
  // written on the wire.
  const std::string request =
      "POST /echo HTTP/1.1\r\n" + host + "X-A: 1\r\nX-B: 2\r\nContent-Length: 4\r\n\r\nk=\0v"s;
  const nlohmann::json echoed = ParseReport(post);
  EXPECT_EQ(echoed["responseBytes"],
            Base64Encode({reinterpret_cast<const std::uint8_t*>(request.data()), request.size()}));
  EXPECT_EQ(echoed["responseBytesLength"], request.size());
  // pageText again ends at the first NUL.
  EXPECT_EQ(echoed["pageText"], request.substr(0, request.find('\0')));

  // A redirect not followed: its location, status and cookie. A GBK header value comes back as
  // UTF-8 in the report.
  const ChildRun redirect = RunFetch({Origin() + "/redirect/2", "--no-redirect"});
  ASSERT_EQ(redirect.exitCode, 0) << redirect.err;
  const nlohmann::json moved = ParseReport(redirect);
  EXPECT_EQ(moved["statusText"], "302 Found");
  // /redirect/2 points to /redirect/1 and sets hop2; with --no-redirect the next hop is not taken
  // and the first response is reported.
  EXPECT_EQ(moved["redirectLocation"], "/redirect/1");
  EXPECT_EQ(moved["returnedCookies"], "hop2=1");
  EXPECT_EQ(moved["pageText"], "moving on");

  const ChildRun encodings = RunFetch({Origin() + "/encodings"});
  ASSERT_EQ(encodings.exitCode, 0) << encodings.err;
  const std::string headers = ParseReport(encodings)["responseHeaders"];
  // Both header values read the same in the report, whichever encoding the server sent.
  EXPECT_NE(headers.find("\r\nX-Gbk: 中文\r\nX-Utf8: 中文\r\n"), std::string::npos) << headers;

  // An error status is still a response.
  const ChildRun missing = RunFetch({Origin() + "/status/404"});
  // Exit 0: only failures before or during a response give 1.
  EXPECT_EQ(missing.exitCode, 0);
  EXPECT_EQ(ParseReport(missing)["statusText"], "404 Not Found");
}

// The failure detail tells the causes apart: a refused connection, a failed TLS handshake, a
// time-out, an address the transport cannot take.
TEST(FetchProgram, FailuresBeforeAResponseExitWithOne) {
  struct Case {
    std::vector<std::string> arguments;
    std::string status;
    std::string detail;
  };
  // A port with nothing listening, for a refused connection.
  const std::uint16_t closed = loopback::ClosedPort();
  // The address without a scheme fails before any connection is tried. The one-second --timeout
  // appears in the detail as 1000 ms. The Garbage server's reply makes the TLS handshake fail.
  const Case cases[] = {
      {{"http://" + Authority(closed) + "/"},
       "711 发送请求失败!",
       "12029 无法连接到服务器（Failed to connect to 127.0.0.1 port " + std::to_string(closed) +
           ": Connection refused）"},
      {{"https://" + Authority(loopback::Garbage()) + "/"},
       "711 发送请求失败!",
       "12175 安全连接失败（error:0A00010B:SSL routines::wrong version number）"},
      {{Authority(loopback::Origin()) + "/echo"}, "701 解析URL地址失败!", "12006 不支持的协议"},
      {{"http://" + Authority(loopback::Silent()) + "/", "--timeout", "1"},
       "712 服务器未响应!",
       "12002 超时未得到回应（Nothing received for 1000 ms）"},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunFetch(c.arguments);
    EXPECT_EQ(run.exitCode, 1) << c.arguments.front();
    const nlohmann::json report = ParseReport(run);
    // Stops here if stdout is not a JSON object, before any key is read.
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["statusText"], c.status);
    EXPECT_EQ(report["failureDetail"], c.detail);
    // No response arrived, so every response field is empty, null or zero.
    EXPECT_EQ(report["pageText"], "");
    EXPECT_EQ(report["responseHeaders"], "");
    EXPECT_TRUE(report["redirectLocation"].is_null());
    EXPECT_EQ(report["responseBytesLength"], 0);
  }
}

// A body that broke off or passed --max-body is a failure too: exit 1, the 713 text, the
// response's status line in its block and what arrived in the page and the bytes.
TEST(FetchProgram, ABodyCutShortExitsWithOne) {
  struct Case {
    std::vector<std::string> arguments;
    int exitCode;
    std::string status;
    std::string detail;
    std::int64_t length;
  };
  // Shared start of the over-limit detail; each case appends the limit and the closing bracket.
  const std::string limit = "正文超过上限（the body passed the limit of ";
  // /cut stops 99000 bytes short after 1000. A body of exactly the limit, 65536, passes with exit
  // 0, while one byte more fails and keeps the first 65536.
  const Case cases[] = {
      {{Origin() + "/cut"},
       1,
       "713 读取数据失败!",
       "12030 连接中断（transfer closed with 99000 bytes remaining to read）",
       1000},
      {{Origin() + "/badchunk"},
       1,
       "713 读取数据失败!",
       "12030 连接中断（Illegal or missing hexadecimal sequence in chunked-encoding）",
       5},
      {{Origin() + "/reset"},
       1,
       "713 读取数据失败!",
       "12030 连接中断（Recv failure: Connection reset by peer）",
       1000},
      {{Origin() + "/endless", "--max-body", "65536"},
       1,
       "713 读取数据失败!",
       limit + "65536 bytes）",
       65536},
      {{Origin() + "/big/65537", "--max-body", "65536"},
       1,
       "713 读取数据失败!",
       limit + "65536 bytes）",
       65536},
      {{Origin() + "/big/65536", "--max-body", "65536"}, 0, "200 OK", "", 65536},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunFetch(c.arguments);
    // Labels any failure below with the case's address.
    SCOPED_TRACE(c.arguments.front());
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    const nlohmann::json report = ParseReport(run);
    ASSERT_TRUE(report.is_object()) << run.out;
    EXPECT_EQ(report["statusText"], c.status);
    EXPECT_EQ(report["failureDetail"], c.detail);
    // The status line arrived before the body broke off, so the headers start with it in every
    // case.
    EXPECT_TRUE(report["responseHeaders"].get<std::string>().starts_with("HTTP/1.1 200 OK\r\n"))
        << report["responseHeaders"];
    // The length counts the bytes that arrived, never more than the limit.
    EXPECT_EQ(report["responseBytesLength"], c.length);
  }
}

// The memory the system can still give, from /proc/meminfo; 0 when it cannot be read.
std::int64_t AvailableMemoryBytes() {
  std::FILE* file = std::fopen("/proc/meminfo", "r");
  // 0 makes the caller skip the case.
  if (file == nullptr) return 0;
  char line[256];
  long long kilobytes = 0;
  while (std::fgets(line, sizeof line, file) != nullptr) {
    // Lines under another name fail the literal match and the loop moves on. If MemAvailable never
    // appears, kilobytes stays 0.
    if (std::sscanf(line, "MemAvailable: %lld kB", &kilobytes) == 1) break;
  }
  std::fclose(file);
  // The file counts in kB, 1024 bytes each.
  return static_cast<std::int64_t>(kilobytes) * 1024;
}

// A post file longer than the transport's 32-bit length would go out as its length modulo 2^32:
// here seven bytes of a sparse file of 4 GiB and 7 bytes. It is not sent at all: the send step
// fails. The program holds the file's bytes once (4 GiB), so the case needs that much memory free.
TEST(FetchProgram, APostFileTooLongToSendFailsAtSending) {
  // 2^32 + 7 = 4294967303 bytes, which is 7 modulo 2^32.
  constexpr std::int64_t kLength = (std::int64_t{1} << 32) + 7;
  // The file's length plus 2 GiB of headroom, about 6 GiB in all.
  if (AvailableMemoryBytes() < kLength + (std::int64_t{2} << 30)) {
    GTEST_SKIP() << "less than 6 GiB of memory free: the 4 GiB post file is not tried";
  }
  char path[] = "/tmp/vantorel-fetch-huge-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  // ftruncate grows the empty file to its full length without writing data, so it is sparse.
  const bool sized = ftruncate(fd, kLength) == 0;
  close(fd);
  // Reading 4 GiB takes a while on a busy machine (minutes under the sanitizers with other builds
  // beside it): the child gets far longer than the usual limit.
  const ChildRun run = sized ? test::RunChild({VANTOREL_FETCH_BINARY, Origin() + "/echo",
                                               "--method", "1", "--post-file", path},
                                              std::chrono::seconds(300))
                             : ChildRun{};
  unlink(path);
  ASSERT_TRUE(sized);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  const nlohmann::json report = ParseReport(run);
  ASSERT_TRUE(report.is_object()) << run.out;
  // The failure comes at the send step, so no response fields are filled.
  EXPECT_EQ(report["statusText"], "711 发送请求失败!");
  EXPECT_EQ(report["failureDetail"],
            "请求正文过长（the request body of 4294967303 bytes is longer than the 4294967295 "
            "bytes a request can send）");
  EXPECT_EQ(report["responseHeaders"], "");
  EXPECT_EQ(report["responseBytesLength"], 0);
}

TEST(FetchProgram, UsageErrorsExitWithTwoAndOneLine) {
  // No address, an unknown option, a missing value, a bad number, an unreadable post file and a
  // query that is not UTF-8: all are usage errors.
  const std::vector<std::string> cases[] = {
      {},
      {"http://127.0.0.1:1/", "--bogus"},
      {"http://127.0.0.1:1/", "--timeout"},
      {"http://127.0.0.1:1/", "--method", "two"},
      {"http://127.0.0.1:1/", "--post-file", "/nonexistent/vantorel-fetch-post"},
      {"http://127.0.0.1:1/?q=\xFF"},
  };
  for (const std::vector<std::string>& arguments : cases) {
    const ChildRun run = RunFetch(arguments);
    // The last argument names the case in messages, or "(none)" when there are no arguments.
    const std::string shown = arguments.empty() ? "(none)" : arguments.back();
    EXPECT_EQ(run.exitCode, 2) << shown;
    // A usage error writes nothing to stdout and exactly one prefixed line to stderr.
    EXPECT_EQ(run.out, "") << shown;
    EXPECT_TRUE(run.err.starts_with("vantorel-fetch: ")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  }
  // --help alone prints the usage to stdout and exits 0.
  const ChildRun help = RunFetch({"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: vantorel-fetch")) << help.out;
}

}  // namespace
}  // namespace vantorel::tools
