#include "text/code_page_conversion.h"

#include <vector>

#include "platform/code_page.h"

namespace vantorel {
namespace {

using platform::CP_GBK;
using platform::CP_UTF8;

std::u16string ToWide(std::uint32_t codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto length = static_cast<std::int64_t>(bytes.size());
  const std::int64_t units =
      platform::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  platform::MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), units);
  return wide;
}

std::string FromWide(std::uint32_t codePage, std::uint32_t flags, std::u16string_view wide) {
  if (wide.empty()) return {};
  const auto length = static_cast<std::int64_t>(wide.size());
  const std::int64_t count =
      platform::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0);
  std::string bytes(static_cast<std::size_t>(count), '\0');
  platform::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), count);
  return bytes;
}

}  // namespace

Bytes AnsiToWide(const Text& text, bool dropTerminator) {
  if (text.Empty()) return Bytes();
  // Counted with the terminator, as for a C string, then converted into a zeroed buffer.
  const std::int64_t units = platform::MultiByteToWideChar(CP_GBK, 0, text.CStr(), -1, nullptr, 0);
  std::u16string wide(static_cast<std::size_t>(units), u'\0');
  platform::MultiByteToWideChar(CP_GBK, 0, text.CStr(), -1, wide.data(), units);
  if (dropTerminator && !wide.empty()) wide.pop_back();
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
  return Text::FromString(FromWide(CP_GBK, platform::WC_COMPOSITECHECK, data));
}

Text TextFromUtf8(std::string_view utf8) {
  return Text::FromString(FromWide(CP_GBK, 0, ToWide(CP_UTF8, utf8)));
}

std::string TextToUtf8(const Text& text) {
  return FromWide(CP_UTF8, 0, ToWide(CP_GBK, text.View()));
}

}  // namespace vantorel
