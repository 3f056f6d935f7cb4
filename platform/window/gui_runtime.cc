/*
 * Keeps one process-wide pointer to the runtime in force, starting at a runtime that reads nothing
 * and appends nowhere, and swaps it when ScopedGuiRuntime installs one.
 */
#include "platform/window/gui_runtime.h"

#include <utility>

namespace vantorel::platform {
namespace {

// Stands in while no window is up.
class NoWindow final : public GuiRuntime {
 public:
  AutomationValue ReadProperty(std::string_view, int) override { return AutomationValue(); }
  void AppendText(std::string_view, std::string_view) override {}
};

// Function-local statics, so the fallback exists before any install and the pointer starts
// non-null.
GuiRuntime*& Installed() {
  static NoWindow none;
  static GuiRuntime* installed = &none;
  return installed;
}

}  // namespace

GuiRuntime& CurrentGuiRuntime() {
  return *Installed();
}

// The swap returns the runtime it replaces.
ScopedGuiRuntime::ScopedGuiRuntime(GuiRuntime& runtime)
    : installed_([](GuiRuntime* next) { return std::exchange(Installed(), next); }, &runtime) {}

}  // namespace vantorel::platform
