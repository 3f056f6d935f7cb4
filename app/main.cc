// vantorel: the main window, built from its description, until it is closed.
#include <gtkmm.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/main_window.h"
#include "platform/automation/apartment.h"
#include "platform/gtk/gtk_gui_runtime.h"

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "vantorel: cannot open the display\n");
    return 1;
  }
  const Gtk::Main toolkit(argc, argv);
  // The program works from its own directory, wherever it was started from.
  std::error_code error;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) std::filesystem::current_path(self.parent_path(), error);
  // The GUI thread stays in its apartment for as long as the window is up.
  const vantorel::platform::ScopedApartment apartment;
  vantorel::platform::GtkGuiRuntime window(vantorel::MainWindowDescription(),
                                           vantorel::MainWindowHandlers());
  window.Run();
  return 0;
}
