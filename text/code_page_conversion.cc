#include "text/code_page_conversion.h"

#include <vector>

#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"

namespace vantorel {

using platform::CP_GBK;
using platform::CP_UTF8;
using platform::MultiByteToWideString;
using platform::WideToMultiByteString;

Bytes AnsiToWide(const Text& text, bool dropTerminator) {
  if (text.Empty()) return Bytes();
  // The text's units followed by the terminator's, as for a C string.
  std::u16string wide = MultiByteToWideString(CP_GBK, text.View());
  if (!dropTerminator) wide.push_back(u'\0');
  Bytes bytes;
  std::uint8_t* out = bytes.Extend(static_cast<std::int64_t>(wide.size()) * 2);
  for (const char16_t unit : wide) {
    *out++ = static_cast<std::uint8_t>(unit & 0xFF);
    *out++ = static_cast<std::uint8_t>(unit >> 8);
  }
  return bytes;
}

Text WideToAnsi(const Bytes& wide) {
  const std::int64_t units = wide.Size() / 2;
  std::u16string data;
  data.reserve(static_cast<std::size_t>(units));
  for (std::int64_t i = 0; i < units; ++i) {
    data.push_back(static_cast<char16_t>(wide[2 * i] | (wide[2 * i + 1] << 8)));
  }
  // Units after the first NUL unit are never converted: a block read into a zeroed buffer and a
  // name cut out of a longer string by its length both give exactly their characters.
  const std::size_t nul = data.find(u'\0');
  if (nul != std::u16string::npos) data.resize(nul);
  return Text::FromString(WideToMultiByteString(CP_GBK, data, platform::WC_COMPOSITECHECK));
}

Text TextFromUtf8(std::string_view utf8) {
  return Text::FromString(WideToMultiByteString(CP_GBK, MultiByteToWideString(CP_UTF8, utf8)));
}

std::string TextToUtf8(const Text& text) {
  return WideToMultiByteString(CP_UTF8, MultiByteToWideString(CP_GBK, text.View()));
}

}  // namespace vantorel
