#include "app/page_panel.h"

#include <array>
#include <string_view>

#include "platform/codepage/ascii.h"
#include "platform/window/shell_execute.h"

namespace vantorel {
namespace {

// The shell opens whatever it is handed with the desktop's program for it: a local file, a
// share, a program behind one of the desktop's own schemes. What the page panel shows is a remote
// page, so its links may go to the browser or the mail program and nowhere else.
constexpr std::array<std::string_view, 3> kSchemesForTheShell = {"http", "https", "mailto"};

bool OpensInTheBrowser(const Text& address) {
  const std::string_view text = address.View();
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) return false;
  const std::string_view scheme = text.substr(0, colon);
  for (const std::string_view allowed : kSchemesForTheShell) {
    if (platform::EqualsIgnoringAsciiCase(scheme, allowed)) return true;
  }
  return false;
}

}  // namespace

void ShellOpen(const Text& address) {
  platform::ShellExecuteA(nullptr, "open", address.CStr(), "", "", platform::SW_SHOWNORMAL);
}

NavigationDecision OnPagePanelNavigate(NavigationKind kind, const Text& address) {
  if (kind != kLinkClicked) return NavigationDecision::kNoDecision;
  if (OpensInTheBrowser(address)) ShellOpen(address);
  return NavigationDecision::kCancel;
}

}  // namespace vantorel
