// The program's command line, read by the window backend's parser so that it behaves as in every
// program of the toolkit (on Linux GLib's: --help, and --help-all with the toolkit's own
// options), with --version, and the settings
// --resolver-host HOST[:PORT], --ad-page URL and --sample-page URL, which override the settings
// file. --show-settings prints the settings in force instead of opening the window.
//
// Texts given in the locale's encoding arrive as UTF-8. An unknown option, a missing value or an
// argument that is no option is an error with a one-line message; the values themselves are
// checked by MergeSettings. Start-up only, on the main thread.
#pragma once

#include <string>

#include "app/settings.h"

namespace vantorel {

struct CommandLine {
  SettingsLayer settings;  // origins "--resolver-host" and so on
  bool showSettings = false;
  bool version = false;
  std::string error;  // empty when the command line was understood
};

// Reads and removes the options, the toolkit's own among them, from argc and argv.
CommandLine ParseCommandLine(int& argc, char**& argv);

}  // namespace vantorel
