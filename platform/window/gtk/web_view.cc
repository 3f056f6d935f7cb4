#include "platform/window/gtk/web_view.h"

#include <gmodule.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/window/gtk/gui_text.h"
#include "platform/window/window_description.h"

namespace vantorel::platform {
namespace {

// WebKit's navigation types number a link click 0 (WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) and give
// every other cause its own number: they are the panel's kinds as they stand.
static_assert(WEBKIT_NAVIGATION_TYPE_LINK_CLICKED == 0);
constexpr std::int32_t kLinkClicked = WEBKIT_NAVIGATION_TYPE_LINK_CLICKED;

// What the panel calls of the engine, looked up by name once the library is in. The types come
// from the engine's own declarations, so a call through one of them is checked as a direct call.
struct Engine {
  decltype(&webkit_web_view_new) webViewNew = nullptr;
  decltype(&webkit_web_view_get_settings) getSettings = nullptr;
  decltype(&webkit_web_view_load_uri) loadUri = nullptr;
  decltype(&webkit_settings_set_user_agent) setUserAgent = nullptr;
  decltype(&webkit_settings_set_javascript_can_open_windows_automatically) setScriptsOpenWindows =
      nullptr;
  decltype(&webkit_settings_set_hardware_acceleration_policy) setAcceleration = nullptr;
  decltype(&webkit_uri_request_get_uri) requestUri = nullptr;
  decltype(&webkit_navigation_action_get_request) actionRequest = nullptr;
  decltype(&webkit_navigation_action_get_navigation_type) actionType = nullptr;
  decltype(&webkit_navigation_action_is_user_gesture) actionIsUserGesture = nullptr;
  decltype(&webkit_navigation_policy_decision_get_navigation_action) decisionAction = nullptr;
  decltype(&webkit_policy_decision_ignore) ignore = nullptr;
};

// The engine's library by its run-time name (the 4.1 API, on libsoup 3).
constexpr char kEngineLibrary[] = "libwebkit2gtk-4.1.so.0";

template <typename Function>
bool Find(GModule* library, const char* name, Function& function, std::string& missing) {
  gpointer symbol = nullptr;
  if (g_module_symbol(library, name, &symbol) && symbol != nullptr) {
    function = reinterpret_cast<Function>(symbol);
    return true;
  }
  if (missing.empty()) missing = std::string("no ") + name + " in " + kEngineLibrary;
  return false;
}

// On the worker thread: the library in for good (it is never unloaded) and every call found.
// Its relocations and initialisers are the bulk of the engine's start.
std::optional<Engine> OpenEngine(std::string& error) {
  // Every symbol bound now, here: bound lazily, each first call would look it up on the GUI thread.
  GModule* library = g_module_open(kEngineLibrary, GModuleFlags(0));
  if (library == nullptr) {
    error = g_module_error();
    return std::nullopt;
  }
  g_module_make_resident(library);
  Engine e;
  const bool found =
      Find(library, "webkit_web_view_new", e.webViewNew, error) &&
      Find(library, "webkit_web_view_get_settings", e.getSettings, error) &&
      Find(library, "webkit_web_view_load_uri", e.loadUri, error) &&
      Find(library, "webkit_settings_set_user_agent", e.setUserAgent, error) &&
      Find(library, "webkit_settings_set_javascript_can_open_windows_automatically",
           e.setScriptsOpenWindows, error) &&
      Find(library, "webkit_settings_set_hardware_acceleration_policy", e.setAcceleration, error) &&
      Find(library, "webkit_uri_request_get_uri", e.requestUri, error) &&
      Find(library, "webkit_navigation_action_get_request", e.actionRequest, error) &&
      Find(library, "webkit_navigation_action_get_navigation_type", e.actionType, error) &&
      Find(library, "webkit_navigation_action_is_user_gesture", e.actionIsUserGesture, error) &&
      Find(library, "webkit_navigation_policy_decision_get_navigation_action", e.decisionAction,
           error) &&
      Find(library, "webkit_policy_decision_ignore", e.ignore, error);
  g_module_close(library);  // resident: the handle goes, the library stays
  if (!found) return std::nullopt;
  return e;
}

// The engine as the GUI thread knows it; set once, on the GUI thread, when the load is over.
struct EngineLoad {
  enum class State { kNotAsked, kLoading, kIn, kFailed };
  State state = State::kNotAsked;
  Engine engine;
  std::vector<std::function<void(bool)>> waiting;
};

EngineLoad& TheLoad() {
  static EngineLoad load;
  return load;
}

const Engine& E() {
  return TheLoad().engine;
}

struct LoadOutcome {
  std::optional<Engine> engine;
  std::string error;
};

void LoadOnWorker(GTask* task, gpointer, gpointer, GCancellable*) {
  auto outcome = std::make_unique<LoadOutcome>();
  outcome->engine = OpenEngine(outcome->error);
  g_task_return_pointer(task, outcome.release(), [](gpointer p) {
    std::unique_ptr<LoadOutcome>(static_cast<LoadOutcome*>(p));
  });
}

void OnLoaded(GObject*, GAsyncResult* result, gpointer) {
  std::unique_ptr<LoadOutcome> outcome(
      static_cast<LoadOutcome*>(g_task_propagate_pointer(G_TASK(result), nullptr)));
  EngineLoad& load = TheLoad();
  if (outcome && outcome->engine) {
    load.engine = *outcome->engine;
    load.state = EngineLoad::State::kIn;
  } else {
    load.state = EngineLoad::State::kFailed;
    std::fprintf(stderr, "vantorel: the page panel stays empty: %s\n",
                 outcome ? outcome->error.c_str() : "the web engine could not be loaded");
  }
  const bool in = load.state == EngineLoad::State::kIn;
  for (const std::function<void(bool)>& done : std::exchange(load.waiting, {})) done(in);
}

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
  const gchar* uri = E().requestUri(E().actionRequest(action));
  return Utf8ToAnsi(uri == nullptr ? "" : uri);
}

// Only the user clicks links. A link that a page script clicks by itself (element.click(), a
// made-up mouse event) is one more navigation of the page's own making, like an assignment to
// location, and is reported as such: otherwise any page could send addresses to the shell
// without anyone touching the panel.
std::int32_t KindOf(WebKitNavigationAction* action) {
  const WebKitNavigationType type = E().actionType(action);
  if (type == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED && !E().actionIsUserGesture(action)) {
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
  if (!navigate || !E().actionIsUserGesture(action)) return;
  navigate(kLinkClicked, AddressOf(action));
}

gboolean OnDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                        WebKitPolicyDecisionType type, gpointer data) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
      type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // a response: the panel shows what its page loads
  }
  const NavigationHandler& navigate = HandlerOf(data);
  // Both navigation questions come as navigation policy decisions. (The engine's cast macros would
  // call its type functions, which the program does not link.)
  WebKitNavigationAction* action =
      E().decisionAction(reinterpret_cast<WebKitNavigationPolicyDecision*>(decision));
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    OfferWindow(action, navigate);
    E().ignore(decision);
    return TRUE;
  }
  if (!navigate) return FALSE;
  if (navigate(KindOf(action), AddressOf(action)) == NavigationDecision::kCancel) {
    E().ignore(decision);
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

void LoadPageEngine(std::function<void(bool loaded)> done) {
  EngineLoad& load = TheLoad();
  switch (load.state) {
    case EngineLoad::State::kIn:
      done(true);
      return;
    case EngineLoad::State::kFailed:
      done(false);
      return;
    case EngineLoad::State::kLoading:
      load.waiting.push_back(std::move(done));
      return;
    case EngineLoad::State::kNotAsked:
      break;
  }
  load.waiting.push_back(std::move(done));
  load.state = EngineLoad::State::kLoading;
  GTask* task = g_task_new(nullptr, nullptr, &OnLoaded, nullptr);
  g_task_run_in_thread(task, &LoadOnWorker);
  g_object_unref(task);
}

GtkWidget* CreatePageView(const ControlDescription& description, NavigationHandler navigate) {
  GtkWidget* widget = E().webViewNew();
  auto* view = reinterpret_cast<WebKitWebView*>(widget);
  gtk_widget_set_size_request(widget, description.width, description.height);
  WebKitSettings* settings = E().getSettings(view);
  if (!description.userAgent.empty()) {
    E().setUserAgent(settings, AnsiToUtf8(description.userAgent).c_str());
  }
  E().setScriptsOpenWindows(settings, FALSE);
  // The panel shows one small page. Composited drawing goes through GL, which not every display
  // offers in full: on an X server without a graphics card (Xvfb) it left the panel's top rows
  // unpainted. Drawing in software paints every row on any display and is plenty for one small
  // page.
  E().setAcceleration(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  auto state = std::make_unique<ViewState>(ViewState{std::move(navigate), std::nullopt});
  gpointer data = state.get();
  g_object_set_data_full(G_OBJECT(view), kStateKey, state.release(), &ForgetState);
  g_signal_connect(view, "decide-policy", G_CALLBACK(OnDecidePolicy), data);
  g_signal_connect(view, "create", G_CALLBACK(OnCreate), data);
  g_signal_connect(view, "key-press-event", G_CALLBACK(OnViewKeyPress), data);
  g_signal_connect(view, "hierarchy-changed", G_CALLBACK(OnHierarchyChanged), nullptr);
  if (!description.startAddress.empty()) {
    E().loadUri(view, AnsiToUtf8(description.startAddress).c_str());
  }
  return widget;
}

}  // namespace vantorel::platform
