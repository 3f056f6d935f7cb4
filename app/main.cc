// vantorel: the main window, built from its description, until it is closed.
//
// The settings are read and checked before the display is opened, so that a mistake in them is
// reported (exit status 2) wherever the program is started, with a display or without.
#include <gtkmm.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/settings_file.h"
#include "platform/automation/apartment.h"
#include "platform/gtk/gtk_gui_runtime.h"

namespace {

constexpr int kUsageError = 2;

int Refuse(const std::string& message) {
  std::fprintf(stderr, "vantorel: %s\n", message.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  // The toolkit's group takes its own options; the display waits until the settings are good.
  const vantorel::CommandLine commandLine =
      vantorel::ParseCommandLine(argc, argv, gtk_get_option_group(FALSE));
  if (!commandLine.error.empty()) return Refuse(commandLine.error);
  if (commandLine.version) {
    std::printf("vantorel %s\n", VANTOREL_VERSION);
    return 0;
  }
  const vantorel::SettingsFileOutcome file =
      vantorel::ReadSettingsFile(vantorel::SettingsFilePath());
  if (!file.error.empty()) return Refuse(file.error);
  const vantorel::SettingsOutcome merged = vantorel::MergeSettings(
      commandLine.settings, file.settings, vantorel::BuildDefaultSettings());
  if (!merged.error.empty()) return Refuse(merged.error);
  if (commandLine.showSettings) {
    std::fputs(vantorel::SettingsFileText(merged.settings).c_str(), stdout);
    return 0;
  }
  const vantorel::ScopedSettings settings(merged.settings);

  if (!gtk_init_check(&argc, &argv)) {
    std::fprintf(stderr, "vantorel: cannot open the display\n");
    return 1;
  }
  const Gtk::Main toolkit(argc, argv);
  Gtk::Window::set_default_icon_name("vantorel");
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
