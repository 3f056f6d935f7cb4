#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/resolve_action.h"
#include "app/settings.h"
#include "platform/clock/local_clock.h"
#include "platform/transport/http_transport.h"
#include "platform/window/gui_runtime.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_transport.h"
#include "text/code_page_conversion.h"
#include "time/date_time.h"

namespace vantorel {
namespace {

using namespace vantorel::literals;

TEST(ResolverAddress, FormatChoiceAndThePageAddressAsItStands) {
  const std::string base = "https://" VANTOREL_RESOLVER_HOST "/api/ferrostock.php?url=";
  struct Case {
    Text page;
    bool pictureFormat;
    std::string expected;
  };
  const Case cases[] = {
      {"https://www.ferrostock.example/ycwordart/10530592.html", true,
       base + "https://www.ferrostock.example/ycwordart/10530592.html&fs=1"},
      {"https://www.ferrostock.example/a.html", false,
       base + "https://www.ferrostock.example/a.html&fs=2"},
      {"", true, base + "&fs=1"},
      // Nothing is escaped, so these change the meaning of the resolver's query.
      {"https://h/p?x=1&y=2#top", true, base + "https://h/p?x=1&y=2#top&fs=1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ResolverAddress(c.page, c.pictureFormat).View(), c.expected) << c.page.View();
  }
}

// The host is the one in force when the address is made: the settings the program installed.
TEST(ResolverAddress, UsesTheResolverHostInForce) {
  Settings settings = SettingsInForce();
  settings.resolverHost = {"127.0.0.1:8443", "--resolver-host"};
  {
    const ScopedSettings inForce(settings);
    EXPECT_EQ(ResolverAddress("https://www.ferrostock.example/a.html", false).View(),
              "https://127.0.0.1:8443/api/ferrostock.php?url=https://www.ferrostock.example/"
              "a.html&fs=2");
    test::RecordingTransport transport;
    transport.SetReply({.bodyChunks = {R"({"url":"x"})"}});
    OnResolveClicked();
    EXPECT_EQ(transport.OnlyCall("WinHttpConnect").Utf8("serverName"), "127.0.0.1");
    EXPECT_EQ(transport.OnlyCall("WinHttpConnect").Number("serverPort"), 8443);
  }
  EXPECT_EQ(ResolverAddress("", true).View(),
            "https://" VANTOREL_RESOLVER_HOST "/api/ferrostock.php?url=&fs=1");
}

TEST(ReplyValue, AddressElseMessageUpToTheNextQuote) {
  struct Case {
    Text reply;
    Text expected;
  };
  const Case cases[] = {
      {R"({"code":1,"url":"https://dl.example/a.png"})", "https://dl.example/a.png"},
      {R"({"code":0,"msg":"链接无效"})"_gbk, "链接无效"_gbk},
      {R"({"msg":"ok","url":"https://dl.example/b.psd"})", "https://dl.example/b.psd"},
      // An empty address is still the address: the message is not looked at.
      {R"({"url":"","msg":"ok"})", ""},
      {R"({"url":"https://dl.example/cut)", ""},
      {R"({"code":500})", ""},
      {"", ""},
      {R"({"URL":"x","msg":"case counts"})", "case counts"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ReplyValue(c.reply), c.expected) << c.reply.View();
  }
}

TEST(TimestampText, DropsTheTrailingZeroParts) {
  struct Case {
    const char* at = nullptr;
    Text expected;
  };
  const Case cases[] = {
      {"2020-02-01 13:05:09", "2020年2月1日13时5分9秒"_gbk},
      {"2020-02-01 13:05:00", "2020年2月1日13时5分"_gbk},
      {"2020-02-01 13:00:00", "2020年2月1日13时"_gbk},
      {"2020-02-01 00:00:00", "2020年2月1日"_gbk},
      {"2026-12-12 10:00:00", "2026年12月12日10时"_gbk},
      {"2026-12-12 10:30:00", "2026年12月12日10时30分"_gbk},
      {"2026-12-12 00:00:07", "2026年12月12日0时0分7秒"_gbk},
      {"2026-12-12 00:07:00", "2026年12月12日0时7分"_gbk},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TimestampText(TextToDateTime(c.at)), c.expected) << c.at;
  }
  EXPECT_EQ(TimestampText(EarliestDateTime), "100年1月1日"_gbk);
  EXPECT_EQ(OutputEntry(TextToDateTime("2020-02-01 13:05:09"), "v"),
            "2020年2月1日13时5分9秒\r\nv\r\n"_gbk);
}

// The window as the handler sees it: the format box, the page address box and the output box.
class FakeWindow final : public platform::GuiRuntime {
 public:
  bool ticked = true;
  Text pageAddress;
  std::string output;
  std::vector<std::string> unknownReads;

  platform::AutomationValue ReadProperty(std::string_view control, int property) override {
    if (control == "选择框1" && property == platform::kPropertyTicked) {
      return platform::AutomationValue::Boolean(ticked);
    }
    if (control == "编辑框1" && property == platform::kPropertyText) {
      return platform::AutomationValue::Ansi(pageAddress.View());
    }
    unknownReads.push_back(std::string(control) + "/" + std::to_string(property));
    return platform::AutomationValue();
  }
  void AppendText(std::string_view control, std::string_view text) override {
    if (control == "编辑框2") output.append(text);
  }
};

// Each click against a canned reply of the resolver service: a case is the window's state, the
// reply (or a failing step) and the entry expected in the output box.
class ResolveClickTest : public ::testing::Test {
 protected:
  // 2020-02-01 05:05:09 UTC, 13:05:09 in the zone the test runs in (Asia/Shanghai).
  platform::ScopedLocalClock clock_{{1580533509, 250}, true};
  FakeWindow window_;
  platform::ScopedGuiRuntime gui_{window_};
};

TEST_F(ResolveClickTest, AppendsTheStampAndTheCutValue) {
  const std::string stamp = TextToUtf8("2020年2月1日13时5分9秒"_gbk);
  struct Case {
    const char* name;
    bool ticked;
    Text pageAddress;
    const char* failingCall;
    std::string body;
    std::string expectedObject;  // the request target, after the resolver host
    std::string expectedEntry;   // UTF-8
  };
  const std::string page = "https://www.ferrostock.example/ycwordart/10530592.html";
  const std::string api = "/api/ferrostock.php?url=";
  const Case cases[] = {
      {"address, escaped slashes decoded", true, Text(page), "",
       R"({"code":1,"url":"https:\/\/dl.example\/a.png","msg":"ok"})", api + page + "&fs=1",
       stamp + "\r\nhttps://dl.example/a.png\r\n"},
      {"message in escapes, format box cleared", false, Text(page), "",
       R"({"code":0,"msg":"\u94fe\u63a5\u65e0\u6548"})", api + page + "&fs=2",
       stamp + "\r\n链接无效\r\n"},
      {"blanks trimmed, half- and full-width; a tab stays", true,
       JoinTexts("  ", page, "\t", "　"_gbk, " "), "", R"({"url":"x"})", api + page + "\t&fs=1",
       stamp + "\r\nx\r\n"},
      {"empty address still asks", true, Text(), "", R"({"msg":"empty"})", api + "&fs=1",
       stamp + "\r\nempty\r\n"},
      // The service's empty answer is an empty line, as it always was.
      {"empty address", true, Text(page), "", R"({"code":1,"url":"","msg":"ok"})",
       api + page + "&fs=1", stamp + "\r\n\r\n"},
      {"reply without markers", true, Text(page), "", "<html>busy</html>", api + page + "&fs=1",
       stamp + "\r\n回复中既无下载地址也无消息\r\n"},
      {"address without its closing quote", true, Text(page), "",
       R"({"url":"https:\/\/dl.example\/a.p)", api + page + "&fs=1",
       stamp + "\r\n回复不完整：下载地址没有结尾的引号\r\n"},
      {"request fails", true, Text(page), "WinHttpSendRequest", "", api + page + "&fs=1",
       stamp + "\r\n711 发送请求失败! 12029 无法连接到服务器（Failed to connect to " +
           VANTOREL_RESOLVER_HOST + " port 443: Connection refused）\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::RecordingTransport transport;  // in force while it lives
    transport.SetReply({.headerBlock = "HTTP/1.1 200 OK\r\n\r\n", .bodyChunks = {c.body}});
    if (*c.failingCall != '\0') {
      transport.FailCall(c.failingCall, 0,
                         {platform::ERROR_WINHTTP_CANNOT_CONNECT,
                          test::Utf8ToUtf16("Failed to connect to " VANTOREL_RESOLVER_HOST
                                            " port 443: Connection refused")});
    }
    window_.ticked = c.ticked;
    window_.pageAddress = c.pageAddress;
    window_.output = "typed by the user\r\n";

    OnResolveClicked();

    EXPECT_EQ(window_.output,
              "typed by the user\r\n" + std::string(TextFromUtf8(c.expectedEntry).View()));
    EXPECT_EQ(transport.OnlyCall("WinHttpConnect").Utf8("serverName"), VANTOREL_RESOLVER_HOST);
    EXPECT_EQ(transport.OnlyCall("WinHttpOpenRequest").Utf8("verb"), "GET");
    EXPECT_EQ(transport.OnlyCall("WinHttpOpenRequest").Utf8("objectName"), c.expectedObject);
    EXPECT_TRUE(window_.unknownReads.empty());
  }
}

// A click queued while the request waited is dispatched when the request lets pending events run:
// its whole action runs nested inside the first one and appends its entry first.
TEST_F(ResolveClickTest, NestedClickAppendsItsEntryFirst) {
  window_.pageAddress = "https://www.ferrostock.example/a.html";
  test::RecordingTransport outer;
  outer.SetReply({.bodyChunks = {R"({"url":"outer"})"}});
  outer.OnEvent([this](int event) {
    if (event != 1) return;
    test::RecordingTransport inner;  // the second click's request, served while it lives
    inner.SetReply({.bodyChunks = {R"({"url":"inner"})"}});
    window_.ticked = false;
    OnResolveClicked();
    EXPECT_EQ(inner.OnlyCall("WinHttpOpenRequest").Utf8("objectName"),
              "/api/ferrostock.php?url=https://www.ferrostock.example/a.html&fs=2");
  });
  OnResolveClicked();
  const std::string stamp(TextFromUtf8("2020年2月1日13时5分9秒").View());
  EXPECT_EQ(window_.output, stamp + "\r\ninner\r\n" + stamp + "\r\nouter\r\n");
  EXPECT_EQ(outer.OnlyCall("WinHttpOpenRequest").Utf8("objectName"),
            "/api/ferrostock.php?url=https://www.ferrostock.example/a.html&fs=1");
}

// Before the window is up (or after it is gone) the handler still runs: the boxes read as empty,
// the request goes out, and the entry goes nowhere.
TEST(ResolveClick, WithoutAWindowTheRequestStillGoesOut) {
  test::RecordingTransport transport;
  transport.SetReply({.bodyChunks = {R"({"url":"x"})"}});
  OnResolveClicked();
  EXPECT_EQ(transport.OnlyCall("WinHttpOpenRequest").Utf8("objectName"),
            "/api/ferrostock.php?url=&fs=2");
}

// ---------------------------------------------------------------------------------------------
// The value line against loopback servers: the real transport, each cause with the exact line the
// action shows.

// Each cause on a loopback server. The two time-outs are given one second here; the action itself
// waits AccessPage's 30 seconds and composes its line from the same kind of result.
TEST(ResolveValueLine, EachCauseOnALoopbackServer) {
  const std::string tls = "https://" + loopback::Authority(loopback::TlsOrigin());
  const std::string query = "/api/ferrostock.php?url=https://www.ferrostock.example/a.html&fs=1";
  const std::uint16_t closed = loopback::ClosedPort();
  struct Case {
    const char* name;
    std::string address;
    std::int32_t timeoutSeconds;
    std::string line;  // UTF-8
  };
  const Case cases[] = {
      {"address", tls + "/resolver/address", 0, "https://dl.example/a.png"},
      {"message", tls + "/resolver/message", 0, "链接无效"},
      {"empty address", tls + "/resolver/empty", 0, ""},
      {"address without its closing quote", tls + "/resolver/cut", 0,
       "回复不完整：下载地址没有结尾的引号"},
      {"reply without markers", tls + "/resolver/nomarkers", 0, "回复中既无下载地址也无消息"},
      {"service error", tls + "/status/500", 0, "服务器返回 500 Internal Server Error"},
      {"reply broken off", tls + "/cut", 0,
       "回复中断：12030 连接中断（transfer closed with 99000 bytes remaining to read）"},
      {"service error, reply broken off", tls + "/cut/500", 0,
       "服务器返回 500 Internal Server Error"},
      {"connection refused", "https://" + loopback::Authority(closed) + query, 0,
       "711 发送请求失败! 12029 无法连接到服务器（Failed to connect to 127.0.0.1 port " +
           std::to_string(closed) + ": Connection refused）"},
      {"TLS answered with garbage", "https://" + loopback::Authority(loopback::Garbage()) + query,
       0,
       "711 发送请求失败! 12175 安全连接失败（error:0A00010B:SSL routines::wrong version number）"},
      {"handshake never answered", "https://" + loopback::Authority(loopback::Silent()) + query, 1,
       "711 发送请求失败! 12002 超时未得到回应（SSL connection timeout）"},
      {"request never answered", tls + "/stall", 1,
       "712 服务器未响应! 12002 超时未得到回应（Nothing received for 1000 ms）"},
  };
  for (const Case& c : cases) {
    const Text line = ValueLine(AskResolver(TextFromUtf8(c.address), c.timeoutSeconds));
    EXPECT_EQ(TextToUtf8(line), c.line) << c.name;
  }
}

// The first of these that can make a network and mount namespace, or nothing when none can.
std::optional<std::vector<std::string>> NamespaceRunner() {
  std::vector<std::vector<std::string>> candidates;
  if (geteuid() == 0) {
    candidates.push_back({"unshare", "--net", "--mount"});
  } else {
    candidates.push_back({"sudo", "-n", "unshare", "--net", "--mount"});
    candidates.push_back({"unshare", "--user", "--map-root-user", "--net", "--mount"});
  }
  for (const std::vector<std::string>& runner : candidates) {
    std::vector<std::string> argv = runner;
    argv.push_back("true");
    if (test::RunChild(argv, std::chrono::seconds(10)).Succeeded()) return runner;
  }
  return std::nullopt;
}

// A host name that does not resolve. The lookup runs in a network namespace of the test's own,
// whose only network is its own loopback, which is down: no name server can answer and nothing
// leaves the machine. Host names are looked up in files and DNS only there (a private mount of
// the lookup order), so no caching daemon's socket can carry the question outside either.
TEST(ResolveValueLine, UnresolvableHostInANamespaceOfItsOwn) {
  const std::optional<std::vector<std::string>> runner = NamespaceRunner();
  if (!runner) {
    GTEST_SKIP() << "no network namespace can be made here (it needs root, sudo without a "
                    "password or unprivileged user namespaces): the unresolvable host is not tried";
  }
  char directory[] = "/tmp/vantorel-namespace-XXXXXX";
  ASSERT_NE(mkdtemp(directory), nullptr);
  const std::string lookupOrder = std::string(directory) + "/nsswitch.conf";
  std::FILE* file = std::fopen(lookupOrder.c_str(), "w");
  ASSERT_NE(file, nullptr);
  std::fputs("hosts: files dns\n", file);
  std::fclose(file);

  std::vector<std::string> argv = *runner;
  argv.insert(argv.end(), {"sh", "-c", R"(mount --bind "$1" /etc/nsswitch.conf && exec "$2" "$3")",
                           "sh", lookupOrder, VANTOREL_VALUE_LINE_PROBE,
                           "https://nowhere.invalid/api/ferrostock.php?url=x&fs=1"});
  const test::ChildRun run = test::RunChild(argv, std::chrono::seconds(60));
  std::remove(lookupOrder.c_str());
  rmdir(directory);

  ASSERT_TRUE(run.Succeeded()) << run.err;
  EXPECT_EQ(run.out,
            "711 发送请求失败! 12007 无法解析主机名（Could not resolve host: nowhere.invalid）\n");
}

}  // namespace
}  // namespace vantorel
