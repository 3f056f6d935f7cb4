/*
 * Turns whole strings into UTF-16 or code-page bytes through the code-page calls, and checks UTF-8
 * for well-formedness. Each conversion first writes into a buffer sized by a bound. If the call
 * gives 0, because the bound was too small or the conversion failed, a pass with no target and
 * capacity 0 measures the size, and a final pass fills exactly that room. A count of zero or less
 * leaves the result empty.
 */
#include "platform/codepage/code_page_strings.h"

#include "platform/codepage/code_page.h"

namespace vantorel::platform {
namespace {

// Every code page other than 936 gets the UTF-8 bound of three bytes a unit.
std::int64_t LongestBytesPerUnit(std::uint32_t codePage) {
  return codePage == CP_GBK ? 2 : 3;
}

}  // namespace

std::u16string MultiByteToWideString(std::uint32_t codePage, std::string_view bytes) {
  if (bytes.empty()) return {};
  const auto length = static_cast<std::int64_t>(bytes.size());
  std::u16string wide(bytes.size(), u'\0');
  std::int64_t units = MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), length);
  if (units == 0) {
    units = MultiByteToWideChar(codePage, 0, bytes.data(), length, nullptr, 0);
    wide.assign(static_cast<std::size_t>(units), u'\0');
    if (units > 0) MultiByteToWideChar(codePage, 0, bytes.data(), length, wide.data(), units);
  }
  wide.resize(static_cast<std::size_t>(units > 0 ? units : 0));
  return wide;
}

std::string WideToMultiByteString(std::uint32_t codePage, std::u16string_view wide,
                                  std::uint32_t flags, ResultRoom room) {
  if (wide.empty()) return {};
  const auto length = static_cast<std::int64_t>(wide.size());
  std::string bytes;
  std::int64_t count = 0;
  if (room == ResultRoom::kLongest) {
    // For example, 10 units in UTF-8 get room for 30 bytes.
    const std::int64_t bound = length * LongestBytesPerUnit(codePage);
    bytes.assign(static_cast<std::size_t>(bound), '\0');
    count = WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), bound);
  }
  // With kMeasureFirst the count is still 0 here, so only the measuring path runs.
  if (count == 0) {
    count = WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0);
    bytes.assign(static_cast<std::size_t>(count > 0 ? count : 0), '\0');
    if (count > 0) WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), count);
  }
  bytes.resize(static_cast<std::size_t>(count > 0 ? count : 0));
  return bytes;
}

bool IsValidUtf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    std::size_t extra;
    std::uint32_t minimum;
    if (lead < 0x80) {
      ++i;
      continue;
    } else if ((lead & 0xE0) == 0xC0) {
      extra = 1, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      extra = 2, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      extra = 3, minimum = 0x10000;
    } else {
      return false;
    }
    // For example, a two-byte lead as the last of two bytes gives 1 + 1 >= 2 and fails.
    if (i + extra >= bytes.size()) return false;
    // 0x3F >> extra keeps the lead's payload bits: five for two bytes, four for three, three for
    // four.
    std::uint32_t code = lead & (0x3F >> extra);
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The minimum rejects overlong forms, for example C0 80, which decodes to 0.
    if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return true;
}

}  // namespace vantorel::platform
