// The real vantorel program started as a user would, without a display: what it says about its
// command line and its settings file, and the exit status, before it would need the display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace vantorel {
namespace {

class VantorelProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/vantorel-program-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    config_ = pattern;
    std::filesystem::create_directories(config_ / "vantorel");
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  std::filesystem::path SettingsFile() const { return config_ / "vantorel" / "settings.ini"; }
  void WriteSettings(const std::string& content) const {
    std::ofstream(SettingsFile(), std::ios::binary) << content;
  }

  // The program with no display and the settings file under the test's own configuration folder.
  test::ChildRun Run(const std::vector<std::string>& arguments) const {
    std::vector<std::string> argv = {"env",
                                     "-u",
                                     "DISPLAY",
                                     "-u",
                                     "WAYLAND_DISPLAY",
                                     "XDG_CONFIG_HOME=" + config_.string(),
                                     VANTOREL_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return test::RunChild(argv, std::chrono::seconds(30));
  }

  std::filesystem::path config_;
};

// Each bad setting: status 2, one line on standard error naming the value or the file and line,
// nothing on standard output. Where the rest of the line is GLib's (in the user's language), the
// line is checked up to it.
TEST_F(VantorelProgramTest, BadSettingsStopItWithStatusTwoAndOneLine) {
  struct Case {
    std::vector<std::string> arguments;
    const char* settingsFile;  // nullptr: none; "DIR": a directory in its place
    std::string expectedError;
    bool wholeLine;  // else the line's start
  };
  const std::string file = SettingsFile().string();
  const Case cases[] = {
      {{"--resolver-host", "https://api.example/"},
       nullptr,
       "vantorel: --resolver-host \"https://api.example/\": not a host name or IP address with an "
       "optional port (HOST or HOST:PORT)\n",
       true},
      {{"--ad-page=ad.quillmarsh.example/gg/"},
       nullptr,
       "vantorel: --ad-page \"ad.quillmarsh.example/gg/\": not an http or https address\n",
       true},
      {{},
       "[vantorel]\n# port\nresolver-host=127.0.0.1:99999\n",
       "vantorel: " + file +
           ":3: resolver-host \"127.0.0.1:99999\": not a host name or IP address with an "
           "optional port (HOST or HOST:PORT)\n",
       true},
      {{"--resolver-host", "127.0.0.1"},
       "[vantorel]\nresolver-host 127.0.0.1\n",
       "vantorel: " + file + ":2: ",
       false},
      {{}, "DIR", "vantorel: cannot read the settings file: ", false},
      {{"--resolver-host"}, nullptr, "vantorel: ", false},
      {{"https://www.ferrostock.example/1.html"},
       nullptr,
       "vantorel: unexpected argument \"https://www.ferrostock.example/1.html\" (vantorel --help "
       "lists the options)\n",
       true},
  };
  for (const Case& c : cases) {
    std::filesystem::remove_all(SettingsFile());
    if (c.settingsFile != nullptr && std::string(c.settingsFile) == "DIR") {
      std::filesystem::create_directory(SettingsFile());
    } else if (c.settingsFile != nullptr) {
      WriteSettings(c.settingsFile);
    }
    const test::ChildRun run = Run(c.arguments);
    SCOPED_TRACE(run.err);
    EXPECT_EQ(run.ending, test::ChildRun::Ending::kExited);
    EXPECT_EQ(run.exitCode, 2);
    if (c.wholeLine) {
      EXPECT_EQ(run.err, c.expectedError);
    } else {
      EXPECT_TRUE(run.err.starts_with(c.expectedError));
      EXPECT_EQ(run.err.find('\n'), run.err.size() - 1);
    }
    EXPECT_EQ(run.out, "");
  }
}

// Good settings get as far as the display; --show-settings, --help and --version need none.
TEST_F(VantorelProgramTest, GoodSettingsAndTheInformationOptions) {
  WriteSettings("[vantorel]\nresolver-host=127.0.0.1:8443\nad-page=http://127.0.0.1:8080/gg/\n");

  const test::ChildRun shown = Run({"--ad-page", "http://[::1]:8080/gg/", "--show-settings"});
  EXPECT_TRUE(shown.Succeeded()) << shown.err;
  EXPECT_EQ(shown.out, "[vantorel]\n# " + SettingsFile().string() +
                           ":2: resolver-host\nresolver-host=127.0.0.1:8443\n"
                           "# --ad-page\nad-page=http://[::1]:8080/gg/\n"
                           "# VANTOREL_SAMPLE_PAGE (the build default)\n"
                           "sample-page=https://www.ferrostock.example/ycwordart/10530592.html\n");

  const test::ChildRun window = Run({});
  EXPECT_EQ(window.exitCode, 1);
  EXPECT_EQ(window.err, "vantorel: cannot open the display\n");

  const test::ChildRun help = Run({"--help"});
  EXPECT_TRUE(help.Succeeded()) << help.err;
  for (const char* option : {"--resolver-host=HOST[:PORT]", "--ad-page=URL", "--sample-page=URL",
                             "--show-settings", "--version", "--help-gtk"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  EXPECT_NE(help.out.find(SettingsFile().string()), std::string::npos);

  const test::ChildRun version = Run({"--version"});
  EXPECT_TRUE(version.Succeeded());
  EXPECT_EQ(version.out, "vantorel " VANTOREL_VERSION "\n");
}

}  // namespace
}  // namespace vantorel
