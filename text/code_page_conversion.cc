#include "text/code_page_conversion.h"

#include <vector>

#include "platform/codepage/code_page.h"

namespace vantorel {
namespace {

using platform::CP_GBK;
using platform::CP_UTF8;

// Converts in one pass into a buffer as large as the result can be (one UTF-16 unit per byte at
// most, from code page 936 or UTF-8, a bad byte included), falling back to counting first should
// the bound ever be too small.
std::u16string ToWide(std::uint32_t codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::u16string wide(bytes.size(), u'\0');
  std::int64_t units =
      platform::MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), length);
  if (units == 0) {
    units = platform::MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    wide.assign(static_cast<std::size_t>(units), u'\0');
    platform::MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), units);
  }
  wide.resize(static_cast<std::size_t>(units));
  return wide;
}

// The same for the other direction: a unit takes at most two bytes in code page 936 and three in
// UTF-8 (a pair of surrogates, four bytes for two units, stays within that).
std::string FromWide(std::uint32_t codePage, std::uint32_t flags, std::u16string_view wide) {
  if (wide.empty()) return {};
  const auto length = static_cast<std::int64_t>(wide.size());
  const std::int64_t bound = length * (codePage == CP_UTF8 ? 3 : 2);
  std::string bytes(static_cast<std::size_t>(bound), '\0');
  std::int64_t count =
      platform::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), bound);
  if (count == 0) {
    count = platform::WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0);
    bytes.assign(static_cast<std::size_t>(count), '\0');
    platform::WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), count);
  }
  bytes.resize(static_cast<std::size_t>(count));
  return bytes;
}

}  // namespace

Bytes AnsiToWide(const Text& text, bool dropTerminator) {
  if (text.Empty()) return Bytes();
  // The text's units followed by the terminator's, as for a C string.
  std::u16string wide = ToWide(CP_GBK, text.View());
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
  return Text::FromString(FromWide(CP_GBK, platform::WC_COMPOSITECHECK, data));
}

Text TextFromUtf8(std::string_view utf8) {
  return Text::FromString(FromWide(CP_GBK, 0, ToWide(CP_UTF8, utf8)));
}

std::string TextToUtf8(const Text& text) {
  return FromWide(CP_UTF8, 0, ToWide(CP_GBK, text.View()));
}

}  // namespace vantorel
