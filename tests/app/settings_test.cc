/*
 * Tests of the settings layer, driven by tables of cases. ParseSettingsFile and ReadSettingsFile
 * turn a key file into a SettingsLayer whose origins read "path:line: key". MergeSettings then
 * takes each setting from the command-line layer, else the file layer, else the build defaults,
 * and checks the values with IsHostWithOptionalPort and IsWebAddress, naming the origin of the
 * first bad one. SettingsFileText writes merged settings back in a form that ParseSettingsFile
 * reads again.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/settings.h"
#include "app/settings_file.h"

namespace vantorel {
namespace {

// The build layer, whose values all pass the checks and carry origin "build"; a test that needs a
// bad build default copies it and changes one field.
Settings Defaults() {
  return {.resolverHost = {"api.quillmarsh.example", "build"},
          .adPage = {"https://ad.quillmarsh.example/gg/", "build"},
          .samplePage = {"https://www.ferrostock.example/a.html", "build"}};
}

// nullptr stands for a setting that is not given, so the layer's optional stays empty and one
// table can switch a layer's value on or off.
std::optional<Setting> From(const char* value, const char* origin) {
  if (value == nullptr) return std::nullopt;
  return Setting{value, origin};
}

// Each setting on its own: the command line wins over the file, the file over the build.
TEST(MergeSettings, CommandLineThenFileThenBuild) {
  // One case per combination of the resolver host being given or not on the command line and in
  // the file.
  struct Case {
    const char* commandLine;  // nullptr: not given
    const char* file;
    std::string expected;
    std::string expectedOrigin;
  };
  // For example, the third case gives both, and "[::1]:9" wins with origin "cmd" because the
  // command line outranks the file.
  const Case cases[] = {
      {nullptr, nullptr, "api.quillmarsh.example", "build"},
      {nullptr, "127.0.0.1:8443", "127.0.0.1:8443", "file"},
      {"[::1]:9", "127.0.0.1:8443", "[::1]:9", "cmd"},
      {"resolver.test", nullptr, "resolver.test", "cmd"},
  };
  for (const Case& c : cases) {
    // The command line gives the ad page exactly when it gives the host, and never the sample
    // page; the file does the reverse. The ad page's origin therefore follows commandLine, and the
    // sample page's follows file.
    const SettingsLayer commandLine{
        .resolverHost = From(c.commandLine, "cmd"),
        .adPage = From(c.commandLine ? "http://127.0.0.1:1/gg/" : nullptr, "cmd"),
        .samplePage = std::nullopt};
    const SettingsLayer file{
        .resolverHost = From(c.file, "file"),
        .adPage = std::nullopt,
        .samplePage = From(c.file ? "https://h.test/p.html" : nullptr, "file")};
    // Whatever neither layer gives comes from Defaults().
    const SettingsOutcome outcome = MergeSettings(commandLine, file, Defaults());
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.settings.resolverHost.value, c.expected);
    EXPECT_EQ(outcome.settings.resolverHost.origin, c.expectedOrigin);
    // The other two settings follow the same rule independently of the host.
    EXPECT_EQ(outcome.settings.adPage.origin, c.commandLine ? "cmd" : "build");
    EXPECT_EQ(outcome.settings.samplePage.origin, c.file ? "file" : "build");
  }
}

// The message is the origin, then the value in quotes, then what the value should have been.
TEST(MergeSettings, EveryBadValueNamesItselfAndWhereItCameFrom) {
  const std::string host =
      "not a host name or IP address with an optional port (HOST or HOST:PORT)";
  const std::string web = "not an http or https address";
  struct Case {
    SettingsLayer commandLine;
    SettingsLayer file;
    std::string expected;
  };
  // Control characters and DEL are written as \x and two hex digits, so "a\nb\x7f" shows as
  // a\x0ab\x7f. A bad file value is an error even when the command line hides it.
  const Case cases[] = {
      {{.resolverHost = Setting{"a/b", "--resolver-host"}}, {}, "--resolver-host \"a/b\": " + host},
      {{.adPage = Setting{"ftp://x/", "--ad-page"}}, {}, "--ad-page \"ftp://x/\": " + web},
      {{.samplePage = Setting{"www.ferrostock.example/a.html", "--sample-page"}},
       {},
       "--sample-page \"www.ferrostock.example/a.html\": " + web},
      {{},
       {.resolverHost = Setting{"x y", "/c/settings.ini:2: resolver-host"}},
       "/c/settings.ini:2: resolver-host \"x y\": " + host},
      // A bad value in the file is reported though the command line overrides it.
      {{.adPage = Setting{"http://127.0.0.1/", "--ad-page"}},
       {.adPage = Setting{"about:blank", "/c/settings.ini:3: ad-page"}},
       "/c/settings.ini:3: ad-page \"about:blank\": " + web},
      // The message stays on one line.
      {{.resolverHost = Setting{"a\nb\x7f", "--resolver-host"}},
       {},
       "--resolver-host \"a\\x0ab\\x7f\": " + host},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MergeSettings(c.commandLine, c.file, Defaults()).error, c.expected);
  }
  // A build default is checked once it is used.
  Settings badBuild = Defaults();
  // This default is used only when no layer gives the ad page. With none given, the merge fails on
  // it; with --ad-page given, the merge reports no error.
  badBuild.adPage = {"ad.example", "VANTOREL_AD_PAGE (the build default)"};
  EXPECT_EQ(MergeSettings({}, {}, badBuild).error,
            "VANTOREL_AD_PAGE (the build default) \"ad.example\": " + web);
  EXPECT_EQ(MergeSettings({.adPage = Setting{"http://a.test/", "--ad-page"}}, {}, badBuild).error,
            "");
}

// Accepted: dotted names, dotted-decimal IPv4 and bracketed IPv6, each with an optional port from
// 1 to 65535.
TEST(SettingValues, HostsWithOptionalPort) {
  const std::string good[] = {
      "api.quillmarsh.example", "localhost", "127.0.0.1", "127.0.0.1:8443",
      "a-b.c1.example:65535",   "[::1]",     "[::1]:1",   "[2001:db8::ffff:1.2.3.4]:443",
      "xn--fsqu00a.example",    "0.0.0.0"};
  for (const std::string& value : good) EXPECT_TRUE(IsHostWithOptionalPort(value)) << value;
  // Rejected, among others: a scheme, path or user part, an empty or signed port, port 0 or 65536,
  // labels that start or end with a hyphen, empty labels, a trailing dot, underscores, non-ASCII,
  // IPv6 without brackets or with a zone, octets above 255 or with a leading zero, three or five
  // octets, and a 64-letter label.
  const std::string bad[] = {"",
                             "https://api.example",
                             "api.example/",
                             "api.example:",
                             ":443",
                             "api.example:0",
                             "api.example:65536",
                             "api.example:44a",
                             "api.example:+44",
                             "user@api.example",
                             "a b",
                             "-a.example",
                             "a-.example",
                             "a..example",
                             "a.example.",
                             "under_score.example",
                             "例子.example",
                             "::1",
                             "[::1",
                             "[::1]x",
                             "[zz::1]",
                             "[fe80::1%eth0]",
                             "[1.2.3.4]",
                             "[:::1]",
                             "[:]",
                             "256.1.1.1",
                             "1.2.3",
                             "01.2.3.4",
                             "1.2.3.4.5",
                             "a.123",
                             std::string(64, 'a')};
  for (const std::string& value : bad) EXPECT_FALSE(IsHostWithOptionalPort(value)) << value;
}

// Accepted: http or https in any letter case, with a host and an optional port, path, query or
// fragment. A non-ASCII path passes when code page 936 can hold it.
TEST(SettingValues, WebAddresses) {
  const char* good[] = {"https://ad.quillmarsh.example/gg/",
                        "http://127.0.0.1:8080/gg/",
                        "HTTPS://H.example",
                        "http://[::1]:80/?q=1#top",
                        "https://www.ferrostock.example/素材/1.html",
                        "https://h.example?x"};
  for (const char* value : good) EXPECT_TRUE(IsWebAddress(value)) << value;
  // Rejected: other schemes, a missing or empty host, port 0, blanks or tabs, and bytes that are
  // not UTF-8 or that code page 936 cannot hold.
  const char* bad[] = {"", "ad.quillmarsh.example/gg/", "ftp://h.example/", "https:/h.example/",
                       "https://", "https:///gg/", "https://h.example/a b", "https://h.example/\t",
                       "https://h:0/", "about:blank", "file:///etc/passwd",
                       // a character code page 936 does not hold
                       "https://h.example/\xf0\x9f\x98\x80", "https://h.example/\xff"};
  for (const char* value : bad) EXPECT_FALSE(IsWebAddress(value)) << value;
}

// What the file reader makes of a file's content: the values with the lines they stand on, or one
// message naming the file and line.
TEST(SettingsFile, ValuesWithTheirLinesOrTheFaultyLine) {
  // p only names the file in origins and messages; ParseSettingsFile is given the content and
  // reads nothing from disk.
  const std::string p = "/c/settings.ini";
  struct Case {
    const char* name;
    std::string content;
    std::string error;
    std::string resolverHost;  // "value @ origin", empty when not given
    std::string adPage;
  };
  const Case cases[] = {
      {"empty", "", "", "", ""},
      {"comments, blanks, CR LF, trimmed values, the last of a repeated key",
       "# mine\r\n\r\n[vantorel]\r\nresolver-host = 127.0.0.1:1 \r\nad-page=http://a.test/\r\n"
       "resolver-host=127.0.0.1:2\r\n",
       "", "127.0.0.1:2 @ " + p + ":6: resolver-host", "http://a.test/ @ " + p + ":5: ad-page"},
      {"bad value is still read (MergeSettings judges it)", "[vantorel]\nresolver-host=a b\n", "",
       "a b @ " + p + ":2: resolver-host", ""},
      {"escape of the key-file syntax", "[vantorel]\nad-page=http://a.test/\\s\n", "", "",
       "http://a.test/  @ " + p + ":2: ad-page"},
      {"no key-value pair", "[vantorel]\nresolver-host=x\nfoo\n[vantorel]\n",
       p + ":3: Key file contains line “foo” which is not a key-value pair, group, or comment", "",
       ""},
      {"key before any group", "\n# c\nresolver-host=x\n",
       p + ":3: Key file does not start with a group", "", ""},
      {"unclosed group", "[vantorel\n",
       p + ":1: Key file contains line “[vantorel” which is not a key-value pair, group, or "
           "comment",
       "", ""},
      {"another group", "[vantorel]\nresolver-host=x\n[Vantorel]\n",
       p + ":3: unknown group [Vantorel]; the file holds [vantorel] only", "", ""},
      {"unknown key", "[vantorel]\nresolver_host=x\n",
       p + ":2: unknown key \"resolver_host\"; known are resolver-host, ad-page and sample-page",
       "", ""},
      {"localised key", "[vantorel]\nad-page[zh_CN]=http://a.test/\n",
       p + ":2: unknown key \"ad-page[zh_CN]\"; known are resolver-host, ad-page and sample-page",
       "", ""},
      {"not UTF-8", "[vantorel]\n\nresolver-host=a\xff\n",
       p + ":3: resolver-host: Key file contains key “resolver-host” with value “a\xef\xbf\xbd” "
           "which is not UTF-8",
       "", ""},
      {"broken escape", "[vantorel]\nresolver-host=a\\q\n",
       p + ":2: resolver-host: Key file contains key “resolver-host” which has a value that cannot "
           "be interpreted.",
       "", ""},
      {"NUL", std::string("[vantorel]\nresolver-host=a\0b\n", 27), p + ":2: holds a NUL character",
       "", ""},
  };
  // Renders a read setting as "value @ origin", or as an empty string when it is absent.
  const auto shown = [](const std::optional<Setting>& s) {
    return s ? s->value + " @ " + s->origin : std::string();
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SettingsFileOutcome outcome = ParseSettingsFile(p, c.content);
    EXPECT_EQ(outcome.error, c.error);
    // When the case expects an error, the values are not compared.
    if (!c.error.empty()) continue;
    EXPECT_EQ(shown(outcome.settings.resolverHost), c.resolverHost);
    EXPECT_EQ(shown(outcome.settings.adPage), c.adPage);
    // No case's content has a sample-page line.
    EXPECT_FALSE(outcome.settings.samplePage);
  }
}

TEST(SettingsFile, AbsentIsNoSettingsUnreadableIsAnError) {
  // The process id in the name keeps test runs that overlap apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vantorel-settings-" + std::to_string(getpid()));
  // A directory at the file's path makes reading fail, while a path with nothing there counts as
  // no settings.
  std::filesystem::create_directories(dir / "settings.ini");  // a directory where the file goes
  const SettingsFileOutcome absent = ReadSettingsFile((dir / "absent.ini").string());
  EXPECT_EQ(absent.error, "");
  EXPECT_FALSE(absent.settings.resolverHost || absent.settings.adPage ||
               absent.settings.samplePage);
  EXPECT_EQ(ReadSettingsFile((dir / "settings.ini").string()).error,
            "cannot read the settings file: Error reading file “" +
                (dir / "settings.ini").string() + "”: Is a directory");
  // No ASSERT precedes this line, so the directory is removed even when an expectation fails.
  std::filesystem::remove_all(dir);
}

// What --show-settings prints reads back as the same settings.
TEST(SettingsFile, ShownSettingsReadBack) {
  // The values hold a backslash and non-ASCII text, which the written form must escape or carry so
  // that they read back unchanged.
  const Settings settings = {
      .resolverHost = {"127.0.0.1:8443", "--resolver-host"},
      .adPage = {"http://a.test/x\\y", "VANTOREL_AD_PAGE (the build default)"},
      .samplePage = {"https://h.test/素材.html", "/c/settings.ini:2: sample-page"}};
  const std::string text = SettingsFileText(settings);
  // Each setting is written as a comment naming its origin, followed by key=value.
  EXPECT_NE(text.find("# --resolver-host\nresolver-host=127.0.0.1:8443\n"), std::string::npos);
  // Origins are not round-tripped: reading back gives "/shown:N: key", so only the values are
  // compared.
  const SettingsFileOutcome read = ParseSettingsFile("/shown", text);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.settings.resolverHost->value, settings.resolverHost.value);
  EXPECT_EQ(read.settings.adPage->value, settings.adPage.value);
  EXPECT_EQ(read.settings.samplePage->value, settings.samplePage.value);
}

}  // namespace
}  // namespace vantorel
