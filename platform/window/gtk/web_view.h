// The page panel: an embedded WebKitGTK view that reports every navigation before it happens and
// follows the answer.
//
// The web engine is a large library with many more below it. The program does not link it, so
// that loading it never holds up the window's first frame: LoadPageEngine loads it on a worker
// thread, once per process, and the view is made once it is in (GUI thread only). The view
// presents the description's user agent before any request, loads its start address, draws
// without GL so that it paints on any display, and asks the navigation handler about each
// navigation: its kind (0 for the user's click on a link, other numbers for every other cause, a
// link clicked by a page script included) and its target address in code page 936, where
// characters the code page cannot hold become its default character. It never opens a second
// window: a window the user's click asks for (a link with a target of its own, window.open in a
// click's handler) is put to the handler as a click on its address, and one a script asks for by
// itself comes to nothing.
#pragma once

#include <functional>

#include "platform/window/navigation.h"

// GTK's own widget type, named here only so that the runtime can place the view.
typedef struct _GtkWidget GtkWidget;  // NOLINT(modernize-use-using): as GTK declares it

namespace vantorel::platform {

struct ControlDescription;

// Loads the web engine on a worker thread if it is not in yet, then calls `done` on the GUI
// thread's main loop with whether it is in; at once when that is already known. A failure is
// also reported on standard error, once.
void LoadPageEngine(std::function<void(bool loaded)> done);

// Makes the view of `description` (its size, user agent and start address) and starts loading.
// The returned widget is floating: the container it is put into owns it. `navigate` is kept as
// long as the view lives. Only once LoadPageEngine has reported the engine in.
GtkWidget* CreatePageView(const ControlDescription& description, NavigationHandler navigate);

}  // namespace vantorel::platform
