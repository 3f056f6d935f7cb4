// The window benchmark's reference for the main window's first frame: a bare gtkmm program that
// shows the same window with the same controls and no page view, until it is ended.
#include "bench/bare_window.h"

#include <gtkmm.h>

int main(int argc, char** argv) {
  Gtk::Main toolkit(argc, argv);
  vantorel::bench::BareWindow window;
  window.show_all();
  Gtk::Main::run(window);
  return 0;
}
