// The window benchmark's reference for the page panel's first paint: the bare window with a
// WebKitGTK view in its group box, made before the window is shown and loading the address given
// as the only argument, drawn in software as the page panel is.
#include <gtkmm.h>
#include <webkit2/webkit2.h>

#include <cstdio>

#include "bench/bare_window.h"

int main(int argc, char** argv) {
  Gtk::Main toolkit(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_web_window ADDRESS\n");
    return 2;
  }
  vantorel::bench::BareWindow window;
  GtkWidget* view = webkit_web_view_new();
  gtk_widget_set_size_request(view, 512, 136);
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  window.Group().put(*Gtk::manage(Glib::wrap(view)), 2, 8);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), argv[1]);
  window.show_all();
  Gtk::Main::run(window);
  return 0;
}
