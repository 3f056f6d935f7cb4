// The settings file: $XDG_CONFIG_HOME/vantorel/settings.ini (~/.config/vantorel/settings.ini when
// the variable is unset), a key file in the desktop's usual syntax with one group, [vantorel],
// and the keys resolver-host, ad-page and sample-page:
//
//   [vantorel]
//   resolver-host=127.0.0.1:8443
//   ad-page=http://127.0.0.1:8080/gg/
//
// A missing file gives no settings. A file that cannot be read, a line the key-file syntax does
// not allow, another group, an unknown key or a value that is not UTF-8 is an error whose one-line
// message names the file and, where there is one, the line. Blanks around a value are dropped.
// Each value found carries "PATH:LINE: KEY" as its origin; whether it is a good value is for
// MergeSettings to say.
//
// Read with the desktop's key-file parser (platform/window/desktop_files.h). Any thread.
#pragma once

#include <string>

#include "app/settings.h"

namespace vantorel {

// Where the settings file is for the user running the program.
std::string SettingsFilePath();

struct SettingsFileOutcome {
  SettingsLayer settings;
  std::string error;  // empty when the file is absent or was read as a whole
};

SettingsFileOutcome ReadSettingsFile(const std::string& path);

// The same for the file's content, which came from `path` (named in origins and messages).
SettingsFileOutcome ParseSettingsFile(const std::string& path, const std::string& content);

}  // namespace vantorel
