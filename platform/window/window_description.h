// The window description: the main window and its controls as data, in creation order, from
// which the GUI runtime builds the window, and the handlers bound to its events.
//
// Names are those of the description ("编辑框1", ...; UTF-8 in the source); texts are code page
// 936. Places are in pixels, relative to the parent's client area: the main window's, or a group
// box's for a control whose `parent` names one. Plain values; the application fills them in once.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/window/navigation.h"

namespace vantorel::platform {

enum class ControlKind {
  kGroupBox,          // a frame without a caption; may hold controls of its own
  kCheckBox,          // an automatic check box, its text right of the box
  kTransparentLabel,  // word-wrapped text on the parent's background, with a raised look
  kEditBox,           // single-line, or multi-line with a vertical scroll bar
  kButton,            // a push button, its caption centred
  kWebView,           // the embedded page panel
};

struct Colour {
  int red = 0;
  int green = 0;
  int blue = 0;
};

struct ControlDescription {
  std::string name{};
  ControlKind kind = ControlKind::kButton;
  std::string parent{};  // empty: the main window
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  std::string text{};          // caption, label text or the edit box's text at start
  bool ticked = false;         // check box: ticked at start
  bool multiLine = false;      // edit box: several lines, wrapped, a vertical scroll bar
  Colour textColour{};         // transparent label
  std::string startAddress{};  // web view: loaded when the window is built
  std::string userAgent{};     // web view: set before any page is requested
};

struct WindowDescription {
  std::string title{};
  int width = 0;  // outer size, frame and caption included
  int height = 0;
  std::vector<ControlDescription> controls{};
};

// The system's code bound to the window's events.
struct WindowHandlers {
  std::map<std::string, std::function<void()>, std::less<>> clicked{};  // by the button's name
  NavigationHandler navigate{};                                         // the web view's
};

}  // namespace vantorel::platform
