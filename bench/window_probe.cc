// The window benchmark's probe: it starts programs on an X display and times, as the X server
// shows it, what a user would see and feel, against the bare references in the same run.
//
//   window_probe startup ROUNDS PAGE_COLOUR PROGRAM -- BARE_WINDOW -- BARE_WEB_WINDOW
//     Per round it starts each of the three command lines in turn (the order turning every
//     round) and times from just before its fork:
//       drawn  the first frame in which every control is drawn (pixels read back from the server);
//       input  that frame, then a real click (XTest) on the check box until its tick is seen
//              gone: the window drawn and taking input;
//       panel  the page panel's place painted in PAGE_COLOUR (hex RGB) by the page.
//     The bare window has no panel. The first round warms the caches and is left out; the medians
//     of the rest and the ratios are printed.
//   window_probe resolve CLICKS PAGE_COLOUR REFERENCE -- PROGRAM -- BARE_RESOLVE_WINDOW
//     Starts PROGRAM, waits for its panel's page, then per click runs REFERENCE (a program
//     printing the milliseconds of its one GET) and clicks 解析, timing from the click to the first
//     pixels of the new entry in the output box; then the same with BARE_RESOLVE_WINDOW, a bare
//     window doing the same GET in its button's handler: the bound that input and redrawing set.
//     The first click of each is left out.
//
// Command lines are split at spaces. Each program runs in a process group of its own, which the
// probe ends (SIGTERM, then SIGKILL) before starting the next. Every wait is bounded.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "window_probe: %s\n", why.c_str());
  std::exit(1);
}

// In a forked child: becomes `command` (a program's path and its arguments), or ends with 127.
[[noreturn]] void ExecInChild(const std::vector<std::string>& command) {
  std::vector<char*> argv;
  argv.reserve(command.size() + 1);
  for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execv(argv[0], argv.data());
  _exit(127);
}

struct Rgb {
  int r = 0;
  int g = 0;
  int b = 0;
};

bool Near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

bool IsWhite(Rgb c) {
  return c.r > 245 && c.g > 245 && c.b > 245;
}
bool IsDark(Rgb c) {
  return c.r + c.g + c.b < 3 * 110;
}
bool IsGreen(Rgb c) {
  return c.g > c.r + 40 && c.g > c.b + 40;
}
bool IsBlue(Rgb c) {
  return c.b > c.r + 60;
}

struct Rect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

// The main window's controls in its client area (the window's own description).
constexpr Rect kAddressBox{8, 26, 344, 32};
constexpr Rect kCheckBox{360, 31, 80, 24};
constexpr Rect kCheckIndicator{360, 31, 22, 24};
constexpr Rect kLabel{16, 69, 336, 64};
constexpr Rect kOutputBox{7, 128, 521, 168};
constexpr Rect kOutputText{12, 133, 480, 158};  // inside the frame, left of the scroll bar
constexpr Rect kButton{456, 26, 56, 32};
constexpr Rect kGroupTop{20, 312, 480, 3};
// The panel's right edge, where the stand-in's page has no text: 24 x 100 of its 512 x 112 rows.
constexpr Rect kPanelStrip{10 + 512 - 30, 320 + 4, 24, 100};

// One picture of a window, as the X server has it.
class Picture {
 public:
  // The part `area` of the window (all of it when empty); read back in window coordinates.
  Picture(Display* display, Window window, int width, int height, Rect area = {}) {
    if (area.width == 0) area = {0, 0, width, height};
    XImage* image =
        XGetImage(display, window, area.x, area.y, area.width, area.height, AllPlanes, ZPixmap);
    if (image == nullptr) return;
    x_ = area.x;
    y_ = area.y;
    width_ = area.width;
    height_ = area.height;
    pixels_.resize(static_cast<std::size_t>(width_) * height_);
    const bool direct = image->bits_per_pixel == 32 && image->red_mask == 0xff0000 &&
                        image->green_mask == 0xff00 && image->blue_mask == 0xff;
    for (int y = 0; y < height_; ++y) {
      for (int x = 0; x < width_; ++x) {
        unsigned long p = 0;
        if (direct) {
          std::uint32_t v = 0;
          const std::size_t at =
              static_cast<std::size_t>(y) * image->bytes_per_line + static_cast<std::size_t>(x) * 4;
          std::memcpy(&v, image->data + at, 4);
          p = v;
        } else {
          p = XGetPixel(image, x, y);
        }
        pixels_[static_cast<std::size_t>(y) * width_ + x] = static_cast<std::uint32_t>(p);
      }
    }
    XDestroyImage(image);
  }

  bool Valid() const { return !pixels_.empty(); }
  Rgb At(int x, int y) const {
    const std::uint32_t p = pixels_[static_cast<std::size_t>(y - y_) * width_ + (x - x_)];
    return {static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
            static_cast<int>(p & 0xff)};
  }
  int Count(Rect r, const std::function<bool(Rgb)>& test) const {
    int n = 0;
    for (int y = std::max(r.y, y_); y < r.y + r.height && y < y_ + height_; ++y) {
      for (int x = std::max(r.x, x_); x < r.x + r.width && x < x_ + width_; ++x) {
        n += test(At(x, y)) ? 1 : 0;
      }
    }
    return n;
  }
  int Differences(const Picture& other, Rect r) const {
    int n = 0;
    for (int y = r.y; y < r.y + r.height; ++y) {
      for (int x = r.x; x < r.x + r.width; ++x) n += Near(At(x, y), other.At(x, y), 0) ? 0 : 1;
    }
    return n;
  }

 private:
  int x_ = 0;
  int y_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::vector<std::uint32_t> pixels_;
};

Rect Inset(Rect r, int by) {
  return {r.x + by, r.y + by, r.width - 2 * by, r.height - 2 * by};
}

// Every control of the main window drawn: each shows what only its own drawing puts there.
bool EveryControlDrawn(const Picture& p) {
  const Rgb background = p.At(2, 2);
  const auto ink = [&](Rgb c) { return !Near(c, background, 6) && !IsWhite(c); };
  const Rect address = Inset(kAddressBox, 4);
  const Rect output = Inset(kOutputText, 2);
  return p.Count(address, [](Rgb c) { return IsWhite(c) || IsBlue(c); }) >
             address.width * address.height / 2 &&
         p.Count(address, ink) >= 20 &&               // its text (or the selection)
         p.Count(Inset(kButton, 4), IsDark) >= 20 &&  // 解析
         p.Count(kCheckBox, IsDark) >= 20 &&          // 图片格式
         p.Count(kCheckIndicator, IsBlue) >= 20 &&    // the tick
         p.Count(kLabel, IsGreen) >= 200 &&           // the green note
         p.Count(output, IsWhite) == output.width * output.height &&
         p.Count(kGroupTop, [&](Rgb c) { return !Near(c, background, 6); }) >= 200;
}

class Probe {
 public:
  Probe() {
    display_ = XOpenDisplay(nullptr);
    if (display_ == nullptr) Die("no display");
    int eventBase = 0;
    int errorBase = 0;
    int major = 0;
    int minor = 0;
    if (!XDamageQueryExtension(display_, &damageEvent_, &errorBase)) Die("no DAMAGE extension");
    if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor)) {
      Die("no XTEST extension");
    }
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });  // windows come and go
    root_ = DefaultRootWindow(display_);
    XSelectInput(display_, root_, SubstructureNotifyMask);
  }
  ~Probe() { XCloseDisplay(display_); }
  Probe(const Probe&) = delete;
  Probe& operator=(const Probe&) = delete;

  // Starts `command`; the time of the fork is the start.
  void Launch(const std::vector<std::string>& command) {
    Drain();
    window_ = 0;
    start_ = NowMs();
    pid_ = fork();
    if (pid_ < 0) Die("fork failed");
    if (pid_ == 0) {
      setpgid(0, 0);
      ExecInChild(command);
    }
    setpgid(pid_, pid_);
  }

  // Ends the program and everything in its group, within a few seconds.
  void End() {
    if (damage_ != 0) XDamageDestroy(display_, damage_);
    damage_ = 0;
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    for (int i = 0; i < 300; ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = 0;
        break;
      }
      usleep(10'000);
    }
    if (pid_ > 0) {
      kill(-pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = 0;
    Drain();
  }

  // Milliseconds since the start when the program's main window was mapped.
  double WaitForWindow(double limitMs) {
    while (window_ == 0) {
      if (NowMs() - start_ > limitMs) Die("no window mapped in time");
      WaitForEvents(5);
    }
    damage_ = XDamageCreate(display_, window_, XDamageReportNonEmpty);
    XFlush(display_);
    return NowMs() - start_;
  }

  // Waits until `done` holds on a picture of the window, looking after every damage report (and
  // every few milliseconds in any case); the milliseconds since `from`.
  double WaitForPicture(const std::function<bool(const Picture&)>& done, double from,
                        double limitMs, const char* what, Rect area = {}) {
    for (;;) {
      const Picture picture(display_, window_, width_, height_, area);
      if (picture.Valid() && done(picture)) return NowMs() - from;
      if (NowMs() - from > limitMs) Die(std::string("timed out waiting for ") + what);
      WaitForEvents(4);
    }
  }

  Picture Take(Rect area = {}) { return Picture(display_, window_, width_, height_, area); }

  void Click(int x, int y) {
    int rootX = 0;
    int rootY = 0;
    Window child = 0;
    XTranslateCoordinates(display_, window_, root_, x, y, &rootX, &rootY, &child);
    XTestFakeMotionEvent(display_, -1, rootX, rootY, CurrentTime);
    XTestFakeButtonEvent(display_, 1, True, CurrentTime);
    XTestFakeButtonEvent(display_, 1, False, CurrentTime);
    XFlush(display_);
  }

  double Start() const { return start_; }

 private:
  void Drain() {
    XSync(display_, False);
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
    }
  }

  void WaitForEvents(int timeoutMs) {
    if (XPending(display_) == 0) {
      pollfd fd{ConnectionNumber(display_), POLLIN, 0};
      poll(&fd, 1, timeoutMs);
    }
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type == MapNotify && window_ == 0 && event.xmap.event == root_) {
        XWindowAttributes a{};
        if (XGetWindowAttributes(display_, event.xmap.window, &a) && !a.override_redirect &&
            a.width >= 500 && a.height >= 400) {
          window_ = event.xmap.window;
          width_ = a.width;
          height_ = a.height;
        }
      } else if (event.type == damageEvent_ + XDamageNotify) {
        XDamageSubtract(display_, reinterpret_cast<XDamageNotifyEvent*>(&event)->damage, None,
                        None);
      }
    }
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  int damageEvent_ = 0;
  pid_t pid_ = 0;
  double start_ = 0;
  Window window_ = 0;
  int width_ = 0;
  int height_ = 0;
  Damage damage_ = 0;
};

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool ShowsPage(const Picture& p, Rgb page) {
  return p.Count(kPanelStrip, [&](Rgb c) { return Near(c, page, 3); }) ==
         kPanelStrip.width * kPanelStrip.height;
}

struct StartupTimes {
  double drawn = 0;
  double input = 0;
  double panel = 0;
};

StartupTimes MeasureStartup(Probe& probe, const std::vector<std::string>& command,
                            std::optional<Rgb> page) {
  StartupTimes times;
  probe.Launch(command);
  probe.WaitForWindow(20'000);
  times.drawn = probe.WaitForPicture(EveryControlDrawn, probe.Start(), 20'000, "the controls");
  // The tick goes when the click has been taken and the check box drawn again.
  probe.Click(kCheckIndicator.x + 8, kCheckIndicator.y + 12);
  times.input =
      probe.WaitForPicture([](const Picture& p) { return p.Count(kCheckIndicator, IsBlue) < 5; },
                           probe.Start(), 20'000, "the click on the check box");
  if (page) {
    const Rgb colour = *page;
    times.panel = probe.WaitForPicture([&](const Picture& p) { return ShowsPage(p, colour); },
                                       probe.Start(), 30'000, "the panel's page");
  }
  probe.End();
  return times;
}

int Startup(int rounds, Rgb page, const std::vector<std::vector<std::string>>& commands) {
  Probe probe;
  const char* names[] = {"vantorel", "bare_window", "bare_web_window"};
  std::vector<StartupTimes> times[3];
  for (int round = 0; round <= rounds; ++round) {
    for (int k = 0; k < 3; ++k) {
      const int which = (round + k) % 3;
      const StartupTimes t =
          MeasureStartup(probe, commands[which], which == 1 ? std::nullopt : std::optional(page));
      std::printf("round %d %-16s drawn %7.1f ms  input %7.1f ms  panel %7.1f ms%s\n", round,
                  names[which], t.drawn, t.input, t.panel, round == 0 ? "  (warm-up)" : "");
      std::fflush(stdout);
      if (round > 0) times[which].push_back(t);
      usleep(300'000);
    }
  }
  const auto medianOf = [&](int which, double StartupTimes::*field) {
    std::vector<double> values;
    for (const StartupTimes& t : times[which]) values.push_back(t.*field);
    return Median(values);
  };
  std::printf("\nmedians over %d rounds (ms): drawn / drawn and taking input / panel painted\n",
              rounds);
  for (int which = 0; which < 3; ++which) {
    std::printf("  %-16s %7.1f  %7.1f  %7.1f\n", names[which],
                medianOf(which, &StartupTimes::drawn), medianOf(which, &StartupTimes::input),
                medianOf(which, &StartupTimes::panel));
  }
  const double window = medianOf(0, &StartupTimes::input) / medianOf(1, &StartupTimes::input);
  const double drawn = medianOf(0, &StartupTimes::drawn) / medianOf(1, &StartupTimes::drawn);
  const double panel = medianOf(0, &StartupTimes::panel) / medianOf(2, &StartupTimes::panel);
  std::printf("window (drawn and taking input): vantorel / bare_window = %.2f (target <= 1.30)\n",
              window);
  std::printf("window (drawn): vantorel / bare_window = %.2f\n", drawn);
  std::printf("panel painted: vantorel / bare_web_window = %.2f\n", panel);
  return 0;
}

// Runs `command` and reads the number it prints; nothing when it fails or takes over a minute.
std::optional<double> RunReference(const std::vector<std::string>& command) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  const pid_t pid = fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    ExecInChild(command);
  }
  close(out[1]);
  std::string text;
  const double end = NowMs() + 60'000;
  for (;;) {
    pollfd fd{out[0], POLLIN, 0};
    if (poll(&fd, 1, 100) > 0) {
      char buffer[256];
      const ssize_t n = read(out[0], buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    if (NowMs() > end) {
      kill(pid, SIGKILL);
      break;
    }
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  char* parsed = nullptr;
  const double ms = std::strtod(text.c_str(), &parsed);
  if (parsed == text.c_str()) return std::nullopt;
  return ms;
}

struct ClickTimes {
  std::vector<double> entry;
  std::vector<double> get;
};

// Starts `program`, waits for its window (and its panel's page, when it has one), then clicks
// 解析 `clicks` times after a warm-up click, each after one run of `reference`.
ClickTimes ClickBlock(Probe& probe, const char* name, int clicks, std::optional<Rgb> page,
                      const std::vector<std::string>& reference,
                      const std::vector<std::string>& program) {
  probe.Launch(program);
  probe.WaitForWindow(20'000);
  probe.WaitForPicture(EveryControlDrawn, probe.Start(), 20'000, "the controls");
  if (page) {
    probe.WaitForPicture([&](const Picture& p) { return ShowsPage(p, *page); }, probe.Start(),
                         30'000, "the panel's page");
  }
  usleep(1'500'000);  // the start settles
  ClickTimes times;
  for (int click = 0; click <= clicks; ++click) {
    const std::optional<double> ms = RunReference(reference);
    if (!ms) Die("the reference GET failed");
    usleep(200'000);
    const Picture before = probe.Take(kOutputText);
    const double t0 = NowMs();
    probe.Click(kButton.x + kButton.width / 2, kButton.y + kButton.height / 2);
    const double took = probe.WaitForPicture(
        [&](const Picture& p) { return p.Differences(before, kOutputText) >= 20; }, t0, 60'000,
        "the entry", kOutputText);
    std::printf("%-20s click %2d: entry %7.2f ms   bare GET %7.2f ms%s\n", name, click, took, *ms,
                click == 0 ? "  (warm-up)" : "");
    std::fflush(stdout);
    if (click > 0) {
      times.entry.push_back(took);
      times.get.push_back(*ms);
    }
    usleep(300'000);
  }
  probe.End();
  return times;
}

int Resolve(int clicks, std::optional<Rgb> page, const std::vector<std::string>& reference,
            const std::vector<std::string>& program, const std::vector<std::string>& bare) {
  Probe probe;
  const ClickTimes tool = ClickBlock(probe, "vantorel", clicks, page, reference, program);
  const ClickTimes window =
      ClickBlock(probe, "bare_resolve_window", clicks, std::nullopt, reference, bare);
  std::vector<double> gets = tool.get;
  gets.insert(gets.end(), window.get.begin(), window.get.end());
  const double get = Median(gets);
  std::printf(
      "\nmedians over %d clicks each (ms): vantorel click to entry %.2f, bare window click "
      "to text %.2f, bare GET %.2f\n",
      clicks, Median(tool.entry), Median(window.entry), get);
  std::printf("resolve: vantorel / bare GET = %.2f (target <= 1.20)\n", Median(tool.entry) / get);
  std::printf("resolve: bare_resolve_window / bare GET = %.2f (the click and redraw alone)\n",
              Median(window.entry) / get);
  std::printf("resolve: vantorel / bare_resolve_window = %.2f\n",
              Median(tool.entry) / Median(window.entry));
  return 0;
}

std::vector<std::vector<std::string>> CommandsAfter(int argc, char** argv, int first) {
  std::vector<std::vector<std::string>> commands(1);
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      commands.emplace_back();
    } else {
      commands.back().emplace_back(argv[i]);
    }
  }
  return commands;
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const std::string usage =
      "usage: window_probe startup ROUNDS RRGGBB PROGRAM -- BARE_WINDOW -- BARE_WEB_WINDOW\n"
      "       window_probe resolve CLICKS RRGGBB REFERENCE -- PROGRAM -- BARE_RESOLVE_WINDOW";
  if (argc < 6) Die(usage);
  const int count = static_cast<int>(std::strtol(argv[2], nullptr, 10));
  const unsigned long hex = std::strtoul(argv[3], nullptr, 16);
  const Rgb colour{static_cast<int>(hex >> 16 & 0xff), static_cast<int>(hex >> 8 & 0xff),
                   static_cast<int>(hex & 0xff)};
  const auto commands = CommandsAfter(argc, argv, 4);
  if (std::strcmp(argv[1], "startup") == 0 && count >= 1 && commands.size() == 3) {
    return Startup(count, colour, commands);
  }
  if (std::strcmp(argv[1], "resolve") == 0 && count >= 1 && commands.size() == 3) {
    // "-": the program's panel shows no page to wait for.
    const bool noPage = std::strcmp(argv[3], "-") == 0;
    return Resolve(count, noPage ? std::nullopt : std::optional(colour), commands[0], commands[1],
                   commands[2]);
  }
  Die(usage);
}
