// vantorel: the main window, built from its description, until it is closed.
//
// The settings are read and checked before the display is opened, so that a mistake in them is
// reported (exit status 2) wherever the program is started, with a display or without. Everything
// the toolkit does at the start (its options, the display, the main loop) is the window backend's
// (platform/window/program_start.h).
#include <cstdio>
#include <string>

#include "app/command_line.h"
#include "app/main_window.h"
#include "app/settings.h"
#include "app/settings_file.h"
#include "platform/automation/apartment.h"
#include "platform/window/program_start.h"

namespace {

constexpr int kUsageError = 2;

int Refuse(const std::string& message) {
  std::fprintf(stderr, "vantorel: %s\n", message.c_str());
  return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
  const vantorel::CommandLine commandLine = vantorel::ParseCommandLine(argc, argv);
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

  // The GUI thread stays in its apartment for as long as the window is up.
  const vantorel::platform::ScopedApartment apartment;
  const vantorel::platform::WindowProgramEnd end = vantorel::platform::RunWindowProgram(
      argc, argv, "vantorel", vantorel::MainWindowDescription(), vantorel::MainWindowHandlers());
  if (end == vantorel::platform::WindowProgramEnd::kNoDisplay) {
    std::fprintf(stderr, "vantorel: cannot open the display\n");
    return 1;
  }
  return 0;
}
