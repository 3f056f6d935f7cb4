// The GUI runtime as the window's event handlers see it: a property of one of the window's
// controls read by number, and text appended to an edit box.
//
// Controls are named as in the window description ("编辑框1", "选择框1", ...; UTF-8 in the source).
// Texts going in and out are code page 936. The window installs the real runtime with
// ScopedGuiRuntime when it starts; tests install a fake. While none is installed a property reads
// as the empty value and an append goes nowhere, so a handler run without a window does no harm.
//
// GUI thread only. Installing a runtime is meant for start-up or the start of a test.
#pragma once

#include <string_view>

#include "platform/automation/automation_value.h"
#include "platform/common/scoped_install.h"

namespace vantorel::platform {

// Property numbers the handlers read.
inline constexpr int kPropertyText = 8;     // an edit box's text
inline constexpr int kPropertyTicked = 18;  // whether a check box is ticked

class GuiRuntime {
 public:
  virtual ~GuiRuntime() = default;

  // The property's value: text as code-page-936 text, ticked as a boolean; the empty value for
  // a control or property the window does not have.
  virtual AutomationValue ReadProperty(std::string_view control, int property) = 0;

  // Puts `text` at the end of the edit box's content, moves the caret behind it and scrolls it
  // into view; text the user typed into the box stays.
  virtual void AppendText(std::string_view control, std::string_view text) = 0;
};

// The runtime in force; never null.
GuiRuntime& CurrentGuiRuntime();

class ScopedGuiRuntime {
 public:
  explicit ScopedGuiRuntime(GuiRuntime& runtime);

 private:
  ScopedInstall<GuiRuntime*> installed_;
};

}  // namespace vantorel::platform
