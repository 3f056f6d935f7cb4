#include "platform/gtk/web_view.h"

#include <webkit2/webkit2.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/gui_text.h"
#include "platform/window/window_description.h"

namespace vantorel::platform {
namespace {

// WebKit's navigation types number a link click 0 (WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) and give
// every other cause its own number: they are the panel's kinds as they stand.
static_assert(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED == 0);
constexpr std::int32_t kLinkClicked = WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

// What the view's signal handlers share; the view owns it under this key.
constexpr char kStateKey[] = "vantorel-page-view";

struct ViewState {
  NavigationHandler navigate;
  // The last Tab key the view was given: its X server time and key code.
  std::optional<std::pair<guint32, guint16>> lastTab;
};

ViewState& StateOf(gpointer data) {
  return *static_cast<ViewState*>(data);
}

const NavigationHandler& HandlerOf(gpointer data) {
  return StateOf(data).navigate;
}

std::string AddressOf(WebKitNavigationAction* action) {
  const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return Utf8ToAnsi(uri == nullptr ? "" : uri);
}

// Only the user clicks links. A link that a page script clicks by itself (element.click(), a
// made-up mouse event) is one more navigation of the page's own making, like an assignment to
// location, and is reported as such: otherwise any page could send addresses to the shell
// without anyone touching the panel.
std::int32_t KindOf(WebKitNavigationAction* action) {
  const WebKitNavigationType type = webkit_navigation_action_get_navigation_type(action);
  if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED &&
      !webkit_navigation_action_is_user_gesture(action)) {
    return WEBKIT_NAVIGATION_TYPE_OTHER;
  }
  return static_cast<std::int32_t>(type);
}

// A window the page asks for never opens: the panel has no second window to give. When the
// user's own click asked for it (a link with a target of its own, window.open in a click's
// handler), the handler hears of it as of a click on a link, so that the address can open in the
// browser as the user meant; without the user's click it comes to nothing. The handler's answer
// changes nothing here: the window is refused either way.
void OfferWindow(WebKitNavigationAction* action, const NavigationHandler& navigate) {
  if (!navigate || !webkit_navigation_action_is_user_gesture(action)) return;
  navigate(kLinkClicked, AddressOf(action));
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // a response: the panel shows what its page loads
  }
  const NavigationHandler& navigate = HandlerOf(data);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    OfferWindow(action, navigate);
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (!navigate) return FALSE;
  if (navigate(KindOf(action), AddressOf(action)) == NavigationDecision::kCancel) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  return FALSE;  // the view's own default: go ahead
}

// window.open and its kind come here without a policy question first.
GtkWidget* OnCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  OfferWindow(action, HandlerOf(data));
  return nullptr;
}

// Tab leaving the page: the page's process hands the focus on to the next control, and then
// gives the key back to the toolkit as one the page did not use, which moves the focus once more,
// past a control. The view remembers each Tab it is given, and its window drops that same key
// when it comes back after the focus has left the view.
bool IsTab(const GdkEventKey* event) {
  return event->keyval == GDK_KEY_Tab || event->keyval == GDK_KEY_ISO_Left_Tab ||
         event->keyval == GDK_KEY_KP_Tab;
}

gboolean OnViewKeyPress(GtkWidget*, GdkEventKey* event, gpointer data) {
  if (IsTab(event)) StateOf(data).lastTab = std::pair(event->time, event->hardware_keycode);
  return FALSE;
}

gboolean OnWindowKeyPress(GtkWidget*, GdkEventKey* event, gpointer view) {
  gpointer state = g_object_get_data(G_OBJECT(view), kStateKey);
  if (state == nullptr || !IsTab(event)) return FALSE;
  auto& lastTab = StateOf(state).lastTab;
  if (lastTab != std::pair(event->time, event->hardware_keycode)) return FALSE;
  if (gtk_widget_is_focus(GTK_WIDGET(view))) return FALSE;
  lastTab.reset();
  return TRUE;
}

// The window's keys are watched once the view is in one, for as long as the view lives.
void OnHierarchyChanged(GtkWidget* view, GtkWidget* previousToplevel, gpointer) {
  GtkWidget* toplevel = gtk_widget_get_toplevel(view);
  if (!GTK_IS_WINDOW(toplevel) || toplevel == previousToplevel) return;
  g_signal_connect_object(toplevel, "key-press-event", G_CALLBACK(OnWindowKeyPress), view,
                          GConnectFlags(0));
}

void ForgetState(gpointer data) {
  std::unique_ptr<ViewState>(static_cast<ViewState*>(data)).reset();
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
  // The panel shows one small page. Composited drawing goes through GL, which not every display
  // offers in full: on an X server without a graphics card (Xvfb) it left the panel's top rows
  // unpainted. Drawing in software paints every row on any display and is plenty for one small
  // page.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto state = std::make_unique<ViewState>(ViewState{std::move(navigate), std::nullopt});
  gpointer data = state.get();
  g_object_set_data_full(G_OBJECT(view), kStateKey, state.release(), &ForgetState);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), data);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), data);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnViewKeyPress), data);
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(OnHierarchyChanged), nullptr);
  if (!description.startAddress.empty()) {
    webkit_web_view_load_uri(view, AnsiToUtf8(description.startAddress).c_str());
  }
  return widget;
}

}  // namespace vantorel::platform
