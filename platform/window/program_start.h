// The program's start, as the window backend defines it: reading the command line with the
// toolkit's own options, and running the main window until it is closed.
//
// The program says what it offers (its options, with their help texts) and what its window is (a
// description and the handlers); the backend does the rest the way programs of its toolkit do:
// on Linux GLib's option parser with GTK's options (--help, --help-all, the display options), then
// opening the display, the main loop, the desktop's icon for the window, and the program's own
// folder as the working folder. So the application names no toolkit and no system call, and the
// Windows build brings its own start in its own backend.
//
// Main thread only, once per process.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_description.h"

namespace vantorel::platform {

struct ProgramOption {
  std::string name;       // the long name, without "--"
  std::string valueName;  // how --help names its value ("URL"); empty for an option without one
  std::string help;
};

// What the program offers on its command line, for the parser and for --help.
struct ProgramOptions {
  std::string summary;      // above the options in --help
  std::string description;  // below them
  std::vector<ProgramOption> options;
};

struct ParsedCommandLine {
  std::map<std::string, std::string, std::less<>> values;  // options given with a value, by name
  std::set<std::string, std::less<>> flags;  // options without a value that were given
  std::vector<std::string> arguments;  // what is no option, in order (the program's name not among)
  std::string error;  // the parser's own words when it could not read the line; empty otherwise
};

// Reads and removes the program's options and the toolkit's own from argc and argv; texts given
// in the locale's encoding arrive as UTF-8. The informational options of the parser itself
// (--help and its kin) print their text and end the process with status 0, as the toolkit's
// programs do.
ParsedCommandLine ParseProgramCommandLine(int& argc, char**& argv, const ProgramOptions& offered);

enum class WindowProgramEnd {
  kClosed,     // the window was shown and the user closed it
  kNoDisplay,  // no display could be opened: nothing was shown
};

// Opens the display, makes `iconName` the windows' icon and the folder holding the program the
// working folder, builds the window from `description` and runs it until it is closed.
WindowProgramEnd RunWindowProgram(int& argc, char**& argv, std::string_view iconName,
                                  const WindowDescription& description, WindowHandlers handlers);

}  // namespace vantorel::platform
