#include "platform/gtk/web_view.h"

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include "platform/gtk/gui_text.h"
#include "platform/window/window_description.h"

namespace vantorel::platform {
namespace {

// WebKit's navigation types number a link click 0 (WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) and give
// every other cause its own number: they are the panel's kinds as they stand.
static_assert(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED == 0);

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  const auto& navigate = *static_cast<NavigationHandler*>(data);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // No second window, ever; the target is not followed in the panel either.
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION || !navigate) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const auto kind = static_cast<std::int32_t>(webkit_navigation_action_get_navigation_type(action));
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const std::string address = Utf8ToAnsi(uri == nullptr ? "" : uri);
  if (navigate(kind, address) == NavigationDecision::kCancel) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // the view's own default: go ahead
}

// A page's request for a new window gets none.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;
}

void ForgetHandler(gpointer data, GClosure*) {
  std::unique_ptr<NavigationHandler>(static_cast<NavigationHandler*>(data)).reset();
}

}  // namespace

GtkWidget* CreatePageView(const ControlDescription& description, NavigationHandler navigate) {
  GtkWidget* widget = webkit_web_view_new();
  WebKitWebView* view = WEBKIT_WEB_VIEW(widget);
  gtk_widget_set_size_request(widget, description.width, description.height);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  if (!description.userAgent.empty()) {
    webkit_settings_set_user_agent(settings, AnsiToUtf8(description.userAgent).c_str());
  }
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  auto handler = std::make_unique<NavigationHandler>(std::move(navigate));
  g_signal_connect_data(view, "decide-policy", G_CALLBACK(OnDecidePolicy), handler.release(),
                        &ForgetHandler, GConnectFlags(0));
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), nullptr);
  if (!description.startAddress.empty()) {
    webkit_web_view_load_uri(view, AnsiToUtf8(description.startAddress).c_str());
  }
  return widget;
}

}  // namespace vantorel::platform
