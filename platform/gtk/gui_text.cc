#include "platform/gtk/gui_text.h"

#include <cstdint>

#include "platform/codepage/code_page.h"

namespace vantorel::platform {
namespace {

// Neither UTF-8 nor code page 936 makes more UTF-16 units than it has bytes, and a unit takes at
// most three bytes of UTF-8 or two of code page 936.
std::string Convert(std::string_view from, std::uint32_t fromPage, std::uint32_t toPage) {
  if (from.empty()) return {};
  const auto length = static_cast<std::int64_t>(from.size());
  std::u16string wide(from.size(), u'\0');
  const std::int64_t units =
      MultiByteToWideChar(fromPage, 0, from.data(), length, wide.data(), length);
  if (units <= 0) return {};
  std::string to(static_cast<std::size_t>(units) * 3, '\0');
  const std::int64_t bytes = WideCharToMultiByte(toPage, 0, wide.data(), units, to.data(),
                                                 static_cast<std::int64_t>(to.size()));
  to.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
  return to;
}

}  // namespace

std::string AnsiToUtf8(std::string_view ansi) {
  return Convert(ansi, CP_GBK, CP_UTF8);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  return Convert(utf8, CP_UTF8, CP_GBK);
}

}  // namespace vantorel::platform
