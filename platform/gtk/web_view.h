// The page panel: an embedded WebKitGTK view that reports every navigation before it happens and
// follows the answer.
//
// Made by the GUI runtime when it builds the window (GUI thread only). The view presents the
// description's user agent before any request, loads its start address, draws without GL so that
// it paints on any display, and asks the navigation handler about each navigation: its kind (0
// for the user's click on a link, other numbers for every other cause, a link clicked by a page
// script included) and its target address in code page 936, where characters the code page
// cannot hold become its default character. It never opens a second window: a window the user's
// click asks for (a link with a target of its own, window.open in a click's handler) is put to
// the handler as a click on its address, and one a script asks for by itself comes to nothing.
#pragma once

#include "platform/window/navigation.h"

// GTK's own widget type, named here only so that the runtime can place the view.
typedef struct _GtkWidget GtkWidget;  // NOLINT(modernize-use-using): as GTK declares it

namespace vantorel::platform {

struct ControlDescription;

// Makes the view of `description` (its size, user agent and start address) and starts loading.
// The returned widget is floating: the container it is put into owns it. `navigate` is kept as
// long as the view lives.
GtkWidget* CreatePageView(const ControlDescription& description, NavigationHandler navigate);

}  // namespace vantorel::platform
