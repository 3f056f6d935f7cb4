/*
 * Converts text between code page 936 and UTF-8 through an intermediate wide string.
 */
#include "platform/window/gtk/gui_text.h"

#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"

namespace vantorel::platform {

std::string AnsiToUtf8(std::string_view ansi) {
  // Decodes as GBK, then encodes the wide string as UTF-8.
  return WideToMultiByteString(CP_UTF8, MultiByteToWideString(CP_GBK, ansi));
}

std::string Utf8ToAnsi(std::string_view utf8) {
  return WideToMultiByteString(CP_GBK, MultiByteToWideString(CP_UTF8, utf8));
}

}  // namespace vantorel::platform
