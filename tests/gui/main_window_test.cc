// The real main window on a headless X display (the tests run under xvfb-run): built from its
// description, driven with real mouse clicks and keys (xdotool), read back through the runtime.
#include "app/main_window.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/gtk/gtk_gui_runtime.h"
#include "platform/clock/local_clock.h"
#include "platform/window/shell_execute.h"
#include "tests/support/recording_transport.h"
#include "tests/support/loopback_server.h"
#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;

// Lets the window handle its events until `done` holds or `seconds` have passed.
bool PumpUntil(const std::function<bool()>& done, double seconds) {
  const Clock::time_point end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                   std::chrono::duration<double>(seconds));
  while (!done()) {
    if (Clock::now() >= end) return false;
    while (Gtk::Main::events_pending()) Gtk::Main::iteration(false);
    Glib::usleep(10'000);
  }
  return true;
}

void Pump(double seconds) {
  PumpUntil([] { return false; }, seconds);
}

// Real input through the X server, as a user's would arrive.
bool Xdotool(const std::string& arguments) {
  return std::system(("timeout 10 xdotool " + arguments).c_str()) == 0;
}

bool ClickAt(int x, int y) {
  return Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y) + " click 1");
}

bool ClickControl(const platform::GtkGuiRuntime& window, std::string_view control) {
  const std::optional<platform::ScreenRect> r = window.ControlOnScreen(control);
  return r && ClickAt(r->x + r->width / 2, r->y + r->height / 2);
}

std::string OutputBoxUtf8(platform::GtkGuiRuntime& window) {
  return TextToUtf8(Text(window.ReadProperty("编辑框2", platform::kPropertyText).AsAnsi()));
}

// The window as the program builds it, except that the page panel starts on a page of its own
// (nothing leaves the machine).
platform::WindowDescription Description(const std::string& panelStart) {
  platform::WindowDescription description = MainWindowDescription();
  for (platform::ControlDescription& control : description.controls) {
    if (control.kind == platform::ControlKind::kWebView) control.startAddress = panelStart;
  }
  return description;
}

// GTK once per process; false without a display.
bool ToolkitReady() {
  static const bool ready = [] {
    int argc = 0;
    char** argv = nullptr;
    // The headless display has no GL the web view could composite with; it draws directly.
    setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 1);
    if (!gtk_init_check(&argc, &argv)) return false;
    static Gtk::Main toolkit(argc, argv);
    return true;
  }();
  return ready;
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ToolkitReady()) << "no display: the GUI tests run under xvfb-run";
  }

  // The resolver's canned reply and the clock: 2020-02-01 13:05:09 in Asia/Shanghai.
  test::RecordingTransport resolver_;
  platform::ScopedLocalClock clock_{{1580533509, 0}, true};
};

TEST_F(MainWindowTest, BuiltFromTheDescription) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  window.Show();
  ASSERT_TRUE(PumpUntil([&] { return window.ControlOnScreen("按钮1").has_value(); }, 10));
  Pump(0.3);

  EXPECT_EQ(window.TitleUtf8(), "Quillmarsh  Vantorel");
  const std::optional<platform::ScreenRect> origin = window.ControlOnScreen("分组框1");
  ASSERT_TRUE(origin);
  // Every control of the main window sits where the description puts it, relative to 分组框1.
  for (const platform::ControlDescription& c : MainWindowDescription().controls) {
    if (!c.parent.empty()) continue;
    const std::optional<platform::ScreenRect> r = window.ControlOnScreen(c.name);
    ASSERT_TRUE(r) << c.name;
    EXPECT_EQ(r->x - origin->x, c.x - 8) << c.name;
    EXPECT_EQ(r->y - origin->y, c.y - 312) << c.name;
    EXPECT_EQ(r->width, c.width) << c.name;
    EXPECT_EQ(r->height, c.height) << c.name;
  }
  EXPECT_TRUE(window.ReadProperty("选择框1", platform::kPropertyTicked).AsBoolean());
  EXPECT_EQ(TextToUtf8(Text(window.ReadProperty("编辑框1", platform::kPropertyText).AsAnsi())),
            "https://www.ferrostock.example/ycwordart/10530592.html");
  EXPECT_EQ(OutputBoxUtf8(window), "");
  // Unknown controls and properties read as empty.
  EXPECT_TRUE(window.ReadProperty("按钮9", platform::kPropertyText).IsEmpty());
}

TEST_F(MainWindowTest, ClickingResolveAppendsTheEntryAfterWhatTheUserTyped) {
  resolver_.SetReply({.bodyChunks = {R"({"code":1,"url":"https:\/\/dl.example\/a.png"})"}});
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  window.Show();
  ASSERT_TRUE(PumpUntil([&] { return window.ControlOnScreen("按钮1").has_value(); }, 10));
  Pump(0.3);

  // The user clears the format box and types a line of their own into the output box.
  ASSERT_TRUE(ClickControl(window, "选择框1"));
  ASSERT_TRUE(PumpUntil(
      [&] { return !window.ReadProperty("选择框1", platform::kPropertyTicked).AsBoolean(); }, 5));
  ASSERT_TRUE(ClickControl(window, "编辑框2"));
  Pump(0.2);
  ASSERT_TRUE(Xdotool("type --delay 20 'note'") && Xdotool("key Return"));
  ASSERT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == "note\n"; }, 5))
      << OutputBoxUtf8(window);

  ASSERT_TRUE(ClickControl(window, "按钮1"));
  const std::string expected = "note\n2020年2月1日13时5分9秒\r\nhttps://dl.example/a.png\r\n";
  EXPECT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == expected; }, 10))
      << OutputBoxUtf8(window);
  EXPECT_EQ(resolver_.OnlyCall("WinHttpOpenRequest").Utf8("objectName"),
            "/api/ferrostock.php?url=https://www.ferrostock.example/ycwordart/10530592.html&fs=2");
}

TEST_F(MainWindowTest, EscClosesTheWindow) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  window.Show();
  ASSERT_TRUE(PumpUntil([&] { return window.ControlOnScreen("编辑框1").has_value(); }, 10));
  ASSERT_TRUE(ClickControl(window, "编辑框1"));  // the focus in an edit box, which leaves Esc be
  Pump(0.2);
  ASSERT_TRUE(Xdotool("key Escape"));
  EXPECT_TRUE(PumpUntil([&] { return !window.Visible(); }, 5));
}

// The panel loads its start page itself, asking the navigation handler first with a kind other
// than a link click and the address in code page 936, and leaves the shell alone. A real click on
// the page's link hands the link's address to the shell and cancels the navigation; the panel
// stays on its page, so a second click on the same spot opens the link again.
TEST_F(MainWindowTest, PanelLoadsItsPageInsideAndSendsLinkClicksToTheShell) {
  const std::uint16_t port = loopback::ServerPort("page_server.py", {});
  ASSERT_NE(port, 0);
  const std::string origin = "http://" + loopback::Authority(port);
  // A page whose one link covers the whole panel. (The link stays on the page's own server:
  // the view refuses navigations to blocked ports such as 9 before asking anyone.)
  const std::string page = origin +
                           "/raw?h=Content-Type:%20text/html&body=%3Cbody%20style=margin:0%3E"
                           "%3Ca%20href=/clicked%3Fq=1%3E%3Cdiv%20style=width:512px;height:136px"
                           "%3Elink%3C/div%3E%3C/a%3E%3C/body%3E";
  struct Navigation {
    std::int32_t kind;
    std::string address;
  };
  std::vector<Navigation> asked;
  platform::WindowHandlers handlers = MainWindowHandlers();
  handlers.navigate = [&, panel = handlers.navigate](std::int32_t kind, std::string_view address) {
    asked.push_back({kind, std::string(address)});
    return panel(kind, address);
  };
  platform::GtkGuiRuntime window(Description(page), std::move(handlers));
  std::vector<std::string> opened;
  const platform::ScopedShellHandler shell(
      [&](std::string_view, std::string_view file, std::string_view, std::string_view, int) {
        opened.emplace_back(file);
        return true;
      });
  window.Show();
  ASSERT_TRUE(PumpUntil([&] { return !asked.empty(); }, 20));
  EXPECT_NE(asked[0].kind, 0);
  EXPECT_EQ(asked[0].address, page);
  EXPECT_TRUE(opened.empty());

  // The page takes a moment to load in the view's own process: click until the shell is asked.
  const auto clickThePanel = [&] {
    const std::optional<platform::ScreenRect> panel = window.ControlOnScreen("页面面板");
    return panel && ClickAt(panel->x + 100, panel->y + 40);
  };
  for (int attempt = 0; attempt < 20 && opened.empty(); ++attempt) {
    Pump(0.3);
    ASSERT_TRUE(clickThePanel());
    PumpUntil([&] { return !opened.empty(); }, 1);
  }
  const std::string link = origin + "/clicked?q=1";
  ASSERT_EQ(opened, std::vector<std::string>{link});
  Pump(0.5);
  ASSERT_TRUE(clickThePanel());
  EXPECT_TRUE(PumpUntil([&] { return opened.size() == 2; }, 5));
  EXPECT_EQ(opened.back(), link);
  const auto clicks =
      std::count_if(asked.begin(), asked.end(), [&](const Navigation& n) { return n.kind == 0; });
  EXPECT_EQ(clicks, 2);
}

}  // namespace
}  // namespace vantorel
