// Text across the GUI boundary: the toolkit speaks UTF-8, the system code page 936.
//
// Going to the system, characters code page 936 cannot hold become its default character, as the
// system's wide-to-multibyte conversion makes them. Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vantorel::platform {

std::string AnsiToUtf8(std::string_view ansi);
std::string Utf8ToAnsi(std::string_view utf8);

}  // namespace vantorel::platform
