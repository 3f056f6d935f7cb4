// The real main window on a headless X display (the tests run under xvfb-run): built from its
// description, driven with real mouse clicks and keys (xdotool), read back through the runtime,
// and looked at as the X server shows it (screenshots, the cursor at the pointer). Screenshots are
// kept in the build tree's artifacts/ as gui_<name>.png.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "app/main_window.h"
#include "platform/clock/local_clock.h"
#include "platform/window/gtk/gtk_gui_runtime.h"
#include "platform/window/pending_events.h"
#include "platform/window/shell_execute.h"
#include "tests/gui/pointer_cursor.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_server.h"
#include "tests/support/recording_transport.h"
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

bool MoveTo(int x, int y) {
  return Xdotool("mousemove " + std::to_string(x) + " " + std::to_string(y));
}

// The middle of a control on the screen.
bool MoveToControl(const platform::GtkGuiRuntime& window, std::string_view control) {
  const std::optional<platform::ScreenRect> r = window.ControlOnScreen(control);
  return r && MoveTo(r->x + r->width / 2, r->y + r->height / 2);
}

// Shows the window and lets it settle: every control placed and drawn, the page panel's view in
// its place (it comes after the first frame, once the web engine is in).
bool ShowAndSettle(platform::GtkGuiRuntime& window) {
  window.Show();
  if (!PumpUntil([&] { return window.ControlOnScreen("按钮1").has_value(); }, 10)) return false;
  if (!PumpUntil([&] { return window.PagePanelsMade(); }, 30)) return false;
  Pump(0.3);
  return true;
}

// Presses a key (xdotool's name for it) and waits for the focus to reach `control`.
bool KeyMovesFocusTo(platform::GtkGuiRuntime& window, const std::string& key,
                     const std::string& control) {
  return Xdotool("key " + key) && PumpUntil([&] { return window.FocusedControl() == control; }, 5);
}

std::string PercentEncoded(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) != 0 || c == '-' || c == '.' || c == '_' || c == '~') {
      out += c;
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", byte);
      out += escape;
    }
  }
  return out;
}

// A page of the loopback page server whose body is `html`.
std::string PageAddress(std::uint16_t port, std::string_view html) {
  return "http://" + loopback::Authority(port) +
         "/raw?h=" + PercentEncoded("Content-Type: text/html; charset=utf-8") +
         "&body=" + PercentEncoded(html);
}

// A page with one link to focus.
constexpr std::string_view kOneLinkPage = "<body style='margin:0'><a href='/link'>link</a></body>";

struct Rgb {
  int red = 0;
  int green = 0;
  int blue = 0;
};

// The theme's colour behind selected text.
bool IsSelectionBlue(Rgb c) {
  return c.blue > 150 && c.blue - c.red > 80;
}

bool IsWhite(Rgb c) {
  return c.red > 250 && c.green > 250 && c.blue > 250;
}

// A part of the screen as the X server shows it, taken with ImageMagick's import, kept among the
// artifacts and read back pixel by pixel.
class Screenshot {
 public:
  static std::optional<Screenshot> Take(const platform::ScreenRect& area, const std::string& name) {
    using namespace std::chrono_literals;
    std::error_code error;
    std::filesystem::create_directories(VANTOREL_ARTIFACT_DIR, error);
    const std::string file = std::string(VANTOREL_ARTIFACT_DIR) + "/gui_" + name + ".png";
    const std::string geometry = std::to_string(area.width) + "x" + std::to_string(area.height) +
                                 "+" + std::to_string(area.x) + "+" + std::to_string(area.y);
    if (!test::RunChild({"import", "-window", "root", "-crop", geometry, "+repage", file}, 20s)
             .Succeeded()) {
      return std::nullopt;
    }
    test::ChildRun pixels = test::RunChild({"convert", file, "-depth", "8", "rgb:-"}, 20s);
    if (!pixels.Succeeded() ||
        pixels.out.size() != static_cast<std::size_t>(area.width) * area.height * 3) {
      return std::nullopt;
    }
    Screenshot shot;
    shot.width_ = area.width;
    shot.height_ = area.height;
    shot.rgb_ = std::move(pixels.out);
    return shot;
  }

  int width() const { return width_; }
  int height() const { return height_; }

  Rgb At(int x, int y) const {
    const std::size_t i = (static_cast<std::size_t>(y) * width_ + x) * 3;
    const auto byte = [&](std::size_t k) {
      return static_cast<int>(static_cast<unsigned char>(rgb_[k]));
    };
    return {byte(i), byte(i + 1), byte(i + 2)};
  }

  // How many pixels of the rectangle at (x, y) satisfy `test`.
  int Count(int x, int y, int width, int height, const std::function<bool(Rgb)>& test) const {
    int count = 0;
    for (int row = y; row < y + height; ++row) {
      for (int column = x; column < x + width; ++column) count += test(At(column, row)) ? 1 : 0;
    }
    return count;
  }

 private:
  Screenshot() = default;
  int width_ = 0;
  int height_ = 0;
  std::string rgb_;
};

// The resolver, answering only once the test has looked at the window while the request waits.
class WaitingResolver : public test::RecordingTransport {
 public:
  std::function<void()> whileWaiting;

  bool WinHttpReceiveResponse(platform::HINTERNET request, void* reserved) override {
    if (whileWaiting) whileWaiting();
    return RecordingTransport::WinHttpReceiveResponse(request, reserved);
  }
};

// One navigation the page panel asked about.
struct Navigation {
  std::int32_t kind;
  std::string address;
};

// The program's handlers, with every navigation the panel asks about noted in `asked` before the
// program's own handler answers it.
platform::WindowHandlers RecordingNavigations(std::vector<Navigation>& asked) {
  platform::WindowHandlers handlers = MainWindowHandlers();
  handlers.navigate = [&asked, panel = handlers.navigate](std::int32_t kind,
                                                          std::string_view address) {
    asked.push_back({kind, std::string(address)});
    return panel(kind, address);
  };
  return handlers;
}

// The main window's own windows on the screen: the window, and any other it might open.
int ToplevelWindowsShown() {
  int shown = 0;
  for (const Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (w->get_visible() && w->property_type() == Gtk::WINDOW_TOPLEVEL) ++shown;
  }
  return shown;
}

// GTK once per process; false without a display.
bool ToolkitReady() {
  static const bool ready = [] {
    int argc = 0;
    char** argv = nullptr;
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

// Events processed inside a request take the input that has queued up (keys typed into the
// output box land there at once) but leave painting to the main loop, so that the frame clock does
// not hold the frame with the handler's result back by a refresh interval: that frame, showing
// everything at once, comes as soon as the handler returns.
TEST_F(MainWindowTest, PendingEventsTakeInputAndLeavePaintingToTheMainLoop) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  ASSERT_TRUE(ShowAndSettle(window));
  Gtk::Window* toplevel = nullptr;
  for (Gtk::Window* w : Gtk::Window::list_toplevels()) {
    if (w->get_visible()) toplevel = w;
  }
  ASSERT_NE(toplevel, nullptr);
  int frames = 0;
  sigc::connection counting = toplevel->signal_draw().connect(
      [&](const Cairo::RefPtr<Cairo::Context>&) {
        ++frames;
        return false;
      },
      /*after=*/false);
  ASSERT_TRUE(ClickControl(window, "编辑框2"));
  ASSERT_TRUE(PumpUntil([&] { return window.FocusedControl() == "编辑框2"; }, 5));
  Pump(0.3);

  frames = 0;
  ASSERT_TRUE(Xdotool("type --delay 20 'abc'"));
  const Clock::time_point end = Clock::now() + std::chrono::seconds(5);
  while (OutputBoxUtf8(window) != "abc" && Clock::now() < end) {
    platform::ProcessPendingEvents();
    Glib::usleep(10'000);
  }
  EXPECT_EQ(OutputBoxUtf8(window), "abc");
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(PumpUntil([&] { return frames > 0; }, 5));
  counting.disconnect();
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
  std::vector<Navigation> asked;
  platform::WindowHandlers handlers = RecordingNavigations(asked);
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

// The page panel's view is not made with the window: its place is kept empty until the window's
// first frame is drawn, then the view goes into it, and Tab reaches it like any other control.
TEST_F(MainWindowTest, PanelViewComesAfterTheFirstFrameInItsPlace) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  window.Show();
  EXPECT_FALSE(window.PagePanelsMade());
  ASSERT_TRUE(PumpUntil([&] { return window.ControlOnScreen("页面面板").has_value(); }, 10));
  const std::optional<platform::ScreenRect> place = window.ControlOnScreen("页面面板");
  ASSERT_TRUE(PumpUntil([&] { return window.PagePanelsMade(); }, 30));
  Pump(0.3);
  const std::optional<platform::ScreenRect> panel = window.ControlOnScreen("页面面板");
  ASSERT_TRUE(panel);
  EXPECT_EQ(std::tie(panel->x, panel->y, panel->width, panel->height),
            std::tie(place->x, place->y, place->width, place->height));
  ASSERT_TRUE(ClickControl(window, "编辑框2"));
  ASSERT_TRUE(PumpUntil([&] { return window.FocusedControl() == "编辑框2"; }, 5));
  EXPECT_TRUE(KeyMovesFocusTo(window, "Tab", "页面面板")) << window.FocusedControl();
}

// Tab takes the focus through every control that takes input, in reading order and round again,
// and Shift+Tab the other way; the label and the group box are passed over. The page panel takes
// the focus, then its page's link, and gives it on to the next control (once: not past it); Return
// on the link opens it in the browser.
TEST_F(MainWindowTest, TabReachesEveryControlInReadingOrder) {
  const std::uint16_t port = loopback::ServerPort("page_server.py", {});
  ASSERT_NE(port, 0);
  platform::GtkGuiRuntime window(Description(PageAddress(port, kOneLinkPage)),
                                 MainWindowHandlers());
  std::vector<std::string> opened;
  const platform::ScopedShellHandler shell(
      [&](std::string_view, std::string_view file, std::string_view, std::string_view, int) {
        opened.emplace_back(file);
        return true;
      });
  ASSERT_TRUE(ShowAndSettle(window));
  Pump(1);  // the page's load
  ASSERT_TRUE(ClickControl(window, "编辑框1"));
  ASSERT_TRUE(PumpUntil([&] { return window.FocusedControl() == "编辑框1"; }, 5));

  const auto walk = [&](const std::string& key, const std::vector<std::string>& controls) {
    for (const std::string& control : controls) {
      EXPECT_TRUE(KeyMovesFocusTo(window, key, control))
          << key << " to " << control << "; the focus is on [" << window.FocusedControl() << "]";
      Pump(0.3);  // the page's process has its turn at every key
    }
  };
  walk("Tab", {"选择框1", "按钮1", "编辑框2", "页面面板", "页面面板"});
  ASSERT_TRUE(Xdotool("key Return"));
  EXPECT_TRUE(PumpUntil([&] { return !opened.empty(); }, 5));
  EXPECT_EQ(opened, std::vector<std::string>{"http://" + loopback::Authority(port) + "/link"});
  walk("Tab", {"编辑框1", "选择框1"});
  walk("shift+Tab", {"编辑框1", "页面面板", "页面面板", "编辑框2", "按钮1", "选择框1", "编辑框1"});
}

// Tab leaves the output box and leaves its text be, even all selected (it used to replace the
// whole log with one tab character); Ctrl+Tab types a tab, over the selection as typing does.
TEST_F(MainWindowTest, TabLeavesTheOutputBoxAndCtrlTabTypesATab) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  ASSERT_TRUE(ShowAndSettle(window));
  ASSERT_TRUE(ClickControl(window, "编辑框2"));
  Pump(0.2);
  ASSERT_TRUE(Xdotool("type --delay 20 'note'"));
  ASSERT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == "note"; }, 5));

  ASSERT_TRUE(Xdotool("key ctrl+a"));
  EXPECT_TRUE(KeyMovesFocusTo(window, "Tab", "页面面板")) << window.FocusedControl();
  Pump(0.2);
  EXPECT_EQ(OutputBoxUtf8(window), "note");

  ASSERT_TRUE(ClickControl(window, "编辑框2"));  // the caret after the last character
  ASSERT_TRUE(PumpUntil([&] { return window.FocusedControl() == "编辑框2"; }, 5));
  ASSERT_TRUE(Xdotool("key ctrl+Tab"));
  EXPECT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == "note\t"; }, 5))
      << "[" << OutputBoxUtf8(window) << "]";
  ASSERT_TRUE(Xdotool("key ctrl+a ctrl+Tab"));
  EXPECT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == "\t"; }, 5))
      << "[" << OutputBoxUtf8(window) << "]";
  EXPECT_EQ(window.FocusedControl(), "编辑框2");
}

// Only the edit box with the focus shows its selection. A box the focus leaves keeps its selection
// unseen and shows it again when the focus comes back. (Selecting in another box takes the
// desktop's primary selection, and with it the toolkit drops the selection of the box that had
// it, as it does everywhere on the desktop.)
TEST_F(MainWindowTest, OnlyTheEditBoxWithTheFocusShowsItsSelection) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  ASSERT_TRUE(ShowAndSettle(window));
  // The inside of each box, clear of its frame, focus ring and scroll bar.
  const auto selectedPixels = [&](const char* control, const std::string& shot) {
    const std::optional<platform::ScreenRect> r = window.ControlOnScreen(control);
    if (!r) return -1;
    const std::optional<Screenshot> s = Screenshot::Take(*r, shot);
    if (!s) return -1;
    const int scrollBar = std::string_view(control) == "编辑框2" ? 24 : 0;
    return s->Count(4, 4, s->width() - 8 - scrollBar, s->height() - 8, IsSelectionBlue);
  };

  // The window starts with the focus in 编辑框1, all of its text selected.
  ASSERT_EQ(window.FocusedControl(), "编辑框1");
  EXPECT_GT(selectedPixels("编辑框1", "selection_input_at_start"), 100);
  ASSERT_TRUE(ClickControl(window, "编辑框2"));
  Pump(0.3);
  EXPECT_EQ(selectedPixels("编辑框1", "selection_input_unfocused"), 0);

  ASSERT_TRUE(Xdotool("type --delay 20 'selected words'"));
  ASSERT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == "selected words"; }, 5));
  ASSERT_TRUE(Xdotool("key ctrl+a"));
  Pump(0.3);
  EXPECT_GT(selectedPixels("编辑框2", "selection_output_focused"), 100);
  // Away to the page panel (whose empty page has nothing to focus) and back.
  ASSERT_TRUE(KeyMovesFocusTo(window, "Tab", "页面面板"));
  Pump(0.3);
  EXPECT_EQ(selectedPixels("编辑框2", "selection_output_unfocused"), 0);
  ASSERT_TRUE(KeyMovesFocusTo(window, "shift+Tab", "编辑框2"));
  Pump(0.3);
  EXPECT_GT(selectedPixels("编辑框2", "selection_output_refocused"), 100);
}

// The output box's vertical scroll bar is drawn all the time, with the pointer nowhere near it,
// not as an overlay that shows while the pointer moves over the box.
TEST_F(MainWindowTest, OutputBoxScrollBarIsAlwaysThere) {
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  ASSERT_TRUE(ShowAndSettle(window));
  ASSERT_TRUE(MoveToControl(window, "按钮1"));
  Pump(1.5);  // longer than an overlay scroll bar stays after the pointer has moved
  const std::optional<platform::ScreenRect> r = window.ControlOnScreen("编辑框2");
  ASSERT_TRUE(r);
  const std::optional<Screenshot> shot = Screenshot::Take(*r, "output_scroll_bar");
  ASSERT_TRUE(shot);
  // A strip inside the right edge, from top to bottom, holds no pixel of the box's white.
  const int strip = shot->Count(shot->width() - 12, 4, 6, shot->height() - 8, IsWhite);
  EXPECT_EQ(strip, 0);
  // ... while the text area left of it is white.
  EXPECT_EQ(shot->Count(8, 8, shot->width() - 40, shot->height() - 16, IsWhite),
            (shot->width() - 40) * (shot->height() - 16));
}

// Every row of the page panel that its group box leaves visible is painted by the page, on a
// display without a graphics card and without any setting from outside.
TEST_F(MainWindowTest, PanelPaintsAllItsVisibleRows) {
  const std::uint16_t port = loopback::ServerPort("page_server.py", {});
  ASSERT_NE(port, 0);
  const Rgb page{0x20, 0x60, 0x90};
  platform::GtkGuiRuntime window(
      Description(PageAddress(port, "<body style='margin:0;background:#206090'></body>")),
      MainWindowHandlers());
  ASSERT_TRUE(ShowAndSettle(window));
  // The rows 分组框1 shows of the panel: from the panel's top to the group box's bottom.
  int visibleRows = 0;
  for (const platform::ControlDescription& c : MainWindowDescription().controls) {
    if (c.kind == platform::ControlKind::kWebView) visibleRows = -c.y;
  }
  for (const platform::ControlDescription& c : MainWindowDescription().controls) {
    if (c.name == "分组框1") visibleRows += c.height;
  }
  ASSERT_EQ(visibleRows, 112);
  std::optional<platform::ScreenRect> panel = window.ControlOnScreen("页面面板");
  ASSERT_TRUE(panel);
  panel->height = visibleRows;

  const auto isPage = [&](Rgb c) {
    return std::abs(c.red - page.red) <= 2 && std::abs(c.green - page.green) <= 2 &&
           std::abs(c.blue - page.blue) <= 2;
  };
  // The page takes a moment to load in the view's own process: until its colour is on the last
  // visible row.
  std::optional<Screenshot> shot;
  for (int attempt = 0; attempt < 40; ++attempt) {
    Pump(0.25);
    shot = Screenshot::Take(*panel, "panel_rows");
    ASSERT_TRUE(shot);
    if (shot->Count(0, visibleRows - 1, panel->width, 1, isPage) == panel->width) break;
  }
  Pump(0.5);
  shot = Screenshot::Take(*panel, "panel_rows");
  ASSERT_TRUE(shot);
  for (int row = 0; row < visibleRows; ++row) {
    EXPECT_EQ(shot->Count(0, row, panel->width, 1, isPage), panel->width) << "row " << row;
  }
}

// The panel's links as a user and as a page script use them. A user's click on a web or mail
// address reaches the shell, including a link that asks for a window of its own and a window the
// page opens in answer to the click; any other scheme opens nothing and leaves the panel on its
// page. A link the page's script clicks, and a window it opens, without the user, reach nothing;
// no second window ever appears.
TEST_F(MainWindowTest, PanelHandsOnlyTheUsersClicksOnWebAddressesToTheShell) {
  const std::uint16_t port = loopback::ServerPort("page_server.py", {});
  ASSERT_NE(port, 0);
  const std::string origin = "http://" + loopback::Authority(port);
  const std::string secure = "https://" + loopback::Authority(port) + "/secure";
  // One cell per link, 64 x 56 pixels, eight to a row. The script clicks a hidden link into a
  // hidden frame and asks for a window by itself, then marks that it is done through another
  // frame.
  const std::string html =
      "<style>body{margin:0} a,div{display:block;float:left;width:64px;height:56px}</style>"
      "<a href='/clicked?n=1'>http</a>"
      "<a href='" +
      secure +
      "'>https</a>"
      "<a href='mailto:someone@quillmarsh.example'>mailto</a>"
      "<a href='file:///etc/hostname'>file</a>"
      "<a href='data:text/html,data'>data</a>"
      "<a href='javascript:void(0)'>script</a>"
      "<a href='smb://127.0.0.1/share'>smb</a>"
      "<a href='trash:///'>trash</a>"
      "<a href='/blank?n=1' target='_blank'>blank</a>"
      "<div onclick=\"window.open('/popup?n=1')\">popup</div>"
      "<a id='s' href='/scripted' target='sink' style='display:none'>s</a>"
      "<iframe name='sink' style='display:none'></iframe>"
      "<iframe name='marker' style='display:none'></iframe>"
      "<script>setTimeout(function() {"
      "  document.getElementById('s').click(); window.open('/unasked');"
      "  setTimeout(function() { frames['marker'].location.href = '/done'; }, 400);"
      "}, 200);</script>";
  const std::string page = PageAddress(port, html);
  std::vector<Navigation> asked;
  platform::WindowHandlers handlers = RecordingNavigations(asked);
  const auto askedAbout = [&](const std::string& address) {
    return std::find_if(asked.begin(), asked.end(),
                        [&](const Navigation& n) { return n.address == address; });
  };
  platform::GtkGuiRuntime window(Description(page), std::move(handlers));
  std::vector<std::string> opened;
  const platform::ScopedShellHandler shell(
      [&](std::string_view, std::string_view file, std::string_view, std::string_view, int) {
        opened.emplace_back(file);
        return true;
      });
  ASSERT_TRUE(ShowAndSettle(window));

  // The script's doings, before anyone touches the panel.
  ASSERT_TRUE(PumpUntil([&] { return askedAbout(origin + "/done") != asked.end(); }, 20));
  const auto scripted = askedAbout(origin + "/scripted");
  ASSERT_NE(scripted, asked.end());
  EXPECT_NE(scripted->kind, 0);
  EXPECT_EQ(askedAbout(origin + "/unasked"), asked.end());
  EXPECT_TRUE(opened.empty()) << opened.front();
  EXPECT_EQ(ToplevelWindowsShown(), 1);

  const std::optional<platform::ScreenRect> panel = window.ControlOnScreen("页面面板");
  ASSERT_TRUE(panel);
  const int cells = 10;
  for (int cell = 0; cell < cells; ++cell) {
    const std::size_t before = opened.size();
    ASSERT_TRUE(ClickAt(panel->x + cell % 8 * 64 + 32, panel->y + cell / 8 * 56 + 28));
    PumpUntil([&] { return opened.size() > before; }, 1.5);
  }
  Pump(0.5);
  EXPECT_EQ(opened, (std::vector<std::string>{origin + "/clicked?n=1", secure,
                                              "mailto:someone@quillmarsh.example",
                                              origin + "/blank?n=1", origin + "/popup?n=1"}));
  EXPECT_EQ(ToplevelWindowsShown(), 1);
  // The panel is still on its page: the first link opens once more.
  ASSERT_TRUE(ClickAt(panel->x + 32, panel->y + 28));
  EXPECT_TRUE(PumpUntil([&] { return opened.size() == 6; }, 5));
  EXPECT_EQ(opened.back(), origin + "/clicked?n=1");
  const auto shot = Screenshot::Take(*panel, "panel_links");
  EXPECT_TRUE(shot);
}

// While the resolver has not answered (the request blocks the window's thread), the X server
// shows the busy cursor over the window, wherever the pointer is or goes: over 按钮1, and over
// the output box, whose own cursor is the text beam, also when the click came from the keyboard
// with the pointer resting there. Once the entry is in, the cursors are the controls' own again.
TEST_F(MainWindowTest, BusyCursorWhileTheResolverIsAsked) {
  const test::PointerCursor cursor;
  ASSERT_TRUE(cursor.Ready()) << "no XFixes 2 or no busy cursor in the cursor theme";
  WaitingResolver resolver;
  resolver.SetReply({.bodyChunks = {R"({"code":1,"url":"https:\/\/dl.example\/a.png"})"}});
  platform::GtkGuiRuntime window(Description("about:blank"), MainWindowHandlers());
  ASSERT_TRUE(ShowAndSettle(window));
  const std::string entry = "2020年2月1日13时5分9秒\r\nhttps://dl.example/a.png\r\n";

  // A click with the mouse; the pointer then moves over the output box while the request waits.
  int waits = 0;
  resolver.whileWaiting = [&] {
    ++waits;
    EXPECT_TRUE(cursor.ShowsBusy()) << "over 按钮1";
    ASSERT_TRUE(MoveToControl(window, "编辑框2"));
    EXPECT_TRUE(cursor.ShowsBusy()) << "over 编辑框2";
  };
  ASSERT_TRUE(ClickControl(window, "按钮1"));
  ASSERT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == entry; }, 10));
  Pump(0.3);
  EXPECT_EQ(waits, 1);
  EXPECT_FALSE(cursor.ShowsBusy()) << "over 编辑框2 after the entry";
  ASSERT_TRUE(MoveToControl(window, "按钮1"));
  Pump(0.3);
  EXPECT_FALSE(cursor.ShowsBusy()) << "over 按钮1 after the entry";

  // Space on 按钮1 with the pointer resting over the output box.
  ASSERT_TRUE(ClickControl(window, "编辑框1"));
  ASSERT_TRUE(KeyMovesFocusTo(window, "Tab", "选择框1"));
  ASSERT_TRUE(KeyMovesFocusTo(window, "Tab", "按钮1"));
  ASSERT_TRUE(MoveToControl(window, "编辑框2"));
  Pump(0.3);
  ASSERT_FALSE(cursor.ShowsBusy());
  resolver.whileWaiting = [&] {
    ++waits;
    EXPECT_TRUE(cursor.ShowsBusy()) << "over 编辑框2, pressed from the keyboard";
  };
  resolver.SetReply({.bodyChunks = {R"({"code":1,"url":"https:\/\/dl.example\/a.png"})"}});
  ASSERT_TRUE(Xdotool("key space"));
  ASSERT_TRUE(PumpUntil([&] { return OutputBoxUtf8(window) == entry + entry; }, 10))
      << OutputBoxUtf8(window);
  Pump(0.3);
  EXPECT_EQ(waits, 2);
  EXPECT_FALSE(cursor.ShowsBusy()) << "over 编辑框2 after the second entry";
}

}  // namespace
}  // namespace vantorel
