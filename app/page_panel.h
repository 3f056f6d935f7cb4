// The page panel's navigation handler: a link the user clicks in the embedded page opens in the
// user's default browser (or mail program) instead of inside the panel; every other navigation
// stays in the panel. Only http, https and mailto addresses are handed to the shell, so that a
// remote page can never have it open a local file or start a program.
//
// The web view calls OnPagePanelNavigate on the GUI thread before each navigation it reports. The
// handler keeps no state: two clicks on the same link open it twice.
#pragma once

#include <cstdint>

#include "platform/window/navigation.h"
#include "text/text.h"

namespace vantorel {

// How the panel classifies a navigation; only 0, the user's click on a link, means something here.
using NavigationKind = std::int32_t;
inline constexpr NavigationKind kLinkClicked = 0;

// The panel's answers: no decision and proceed let the navigation go ahead, cancel keeps the
// current page.
using NavigationDecision = platform::NavigationDecision;

// Hands `address` (code page 936) to the shell's "open": no owner window, empty parameters and
// working directory, shown normally. Whether the shell managed is not looked at.
void ShellOpen(const Text& address);

// A link click: an http, https or mailto address (the scheme in any case) goes to the shell; any
// other opens nothing. Either way the navigation is cancelled, whatever the shell did. Any other
// kind: no decision.
NavigationDecision OnPagePanelNavigate(NavigationKind kind, const Text& address);

}  // namespace vantorel
