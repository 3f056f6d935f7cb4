// The console side of the command-line tools: their arguments as UTF-8, and standard output and
// error taking UTF-8.
//
// On Linux the arguments are the bytes the program was given (UTF-8 in a UTF-8 locale) and the
// output goes out as it is. On Windows the arguments are read as the system keeps them (UTF-16)
// and turned into UTF-8, whatever the system's own code page; output to a file or a pipe is the
// UTF-8 bytes as they are, and output to a console is shown as the characters they stand for.
// So a tool works in UTF-8 only and reads and writes the same on every system.
//
// Main thread; output calls may come from any thread but are not ordered between threads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vantorel::platform {

// The program's arguments after its own name, as UTF-8. `argc` and `argv` are main's.
std::vector<std::string> CommandLineArguments(int argc, char** argv);

// Writes `utf8` to standard output or standard error, whole; false when it could not.
bool WriteStandardOutput(std::string_view utf8);
bool WriteStandardError(std::string_view utf8);

}  // namespace vantorel::platform
