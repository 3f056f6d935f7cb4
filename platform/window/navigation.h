// Navigation in the page panel as the system's handler sees it: each navigation the panel is
// about to make is put to a handler, which answers whether it goes ahead.
//
// The handler is asked with the navigation's kind (0 for the user's click on a link, other numbers
// for every other cause, a script's click on a link among them) and its target address in code
// page 936. A window the user's click asks the page for is put as a click on a link to its
// address, and whatever the answer, the panel opens no window. The panel that asks is the
// toolkit's (gtk/web_view.h); this header holds only the question and its answers, so that the
// window description and the application's handler need no toolkit.
//
// GUI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace vantorel::platform {

enum class NavigationDecision {
  kNoDecision,  // the navigation goes ahead, as with kProceed
  kProceed,
  kCancel,  // the panel keeps its current page
};

// No handler counts as no decision.
using NavigationHandler =
    std::function<NavigationDecision(std::int32_t kind, std::string_view address)>;

}  // namespace vantorel::platform
