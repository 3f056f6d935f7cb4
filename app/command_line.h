// The program's command line, read with GLib's option parser so that it behaves as in every GTK
// program: --help (and --help-all with the toolkit's own options), --version, and the settings
// --resolver-host HOST[:PORT], --ad-page URL and --sample-page URL, which override the settings
// file. --show-settings prints the settings in force instead of opening the window.
//
// Texts given in the locale's encoding arrive as UTF-8. An unknown option, a missing value or an
// argument that is no option is an error with a one-line message; the values themselves are
// checked by MergeSettings. Start-up only, on the main thread.
#pragma once

#include <glib.h>

#include <string>

#include "app/settings.h"

namespace vantorel {

struct CommandLine {
  SettingsLayer settings;  // origins "--resolver-host" and so on
  bool showSettings = false;
  bool version = false;
  std::string error;  // empty when the command line was understood
};

// Reads and removes the options from argc and argv. `toolkitOptions` (may be null) joins the
// parser, which then owns it, so that the toolkit's options are read, and listed by --help-all,
// in the same pass.
CommandLine ParseCommandLine(int& argc, char**& argv, GOptionGroup* toolkitOptions);

}  // namespace vantorel
