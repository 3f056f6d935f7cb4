// The real GUI runtime, on gtkmm (GTK 3) with a WebKitGTK view for the page panel.
//
// GtkGuiRuntime builds the main window from a window description and answers the handlers'
// questions about it: properties read by number, text appended to an edit box. While it lives it
// is the GUI runtime in force, lets ProcessPendingEvents dispatch the window's queued events, and
// opens addresses for ShellExecuteA with the desktop's default program. Esc closes the window
// unless the control with the focus uses the key; closing the window ends Run. Tab moves the
// focus through the controls in reading order (TabOrder); the window shows the busy cursor while
// a button's handler runs. The page panel's place is kept from the start, but its view is made
// only once the window's first frame is drawn and the web engine has loaded beside it: the
// controls are there and answer before the engine is.
//
// GTK must be initialised before one is made; GUI thread only. This and web_view.h are the only
// headers of the system that stand on GTK; they show none of it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/window/gui_runtime.h"
#include "platform/window/window_description.h"

namespace vantorel::platform {

// A control's rectangle in root-window (screen) coordinates.
struct ScreenRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

class GtkGuiRuntime final : public GuiRuntime {
 public:
  GtkGuiRuntime(const WindowDescription& description, WindowHandlers handlers);
  ~GtkGuiRuntime() override;
  GtkGuiRuntime(const GtkGuiRuntime&) = delete;
  GtkGuiRuntime& operator=(const GtkGuiRuntime&) = delete;

  AutomationValue ReadProperty(std::string_view control, int property) override;
  void AppendText(std::string_view control, std::string_view text) override;

  // Shows the window centred on the screen and runs the event loop until it is closed.
  void Run();
  // Shows the window centred on the screen without running the loop (tests pump events).
  void Show();
  // Whether the window is on screen, its title, where a control is on the screen once the window
  // is shown, and which control has the keyboard focus (its name; the innermost control, for one
  // inside a group box; empty when none has it): what the window's tests check the built window
  // by; the program does not ask.
  bool Visible() const;
  std::string TitleUtf8() const;
  std::optional<ScreenRect> ControlOnScreen(std::string_view control) const;
  std::string FocusedControl() const;
  // Whether every page panel has its view yet (after the first frame, once the engine is in).
  bool PagePanelsMade() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::platform
