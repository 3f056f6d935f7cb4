#include "app/page_panel.h"

#include "platform/window/shell_execute.h"

namespace vantorel {

void ShellOpen(const Text& address) {
  platform::ShellExecuteA(nullptr, "open", address.CStr(), "", "", platform::SW_SHOWNORMAL);
}

NavigationDecision OnPagePanelNavigate(NavigationKind kind, const Text& address) {
  if (kind != kLinkClicked) return NavigationDecision::kNoDecision;
  ShellOpen(address);
  return NavigationDecision::kCancel;
}

}  // namespace vantorel
