// Base64 (the standard alphabet of RFC 4648, with "=" padding) for putting raw bytes into text
// output such as JSON.
//
// Pure function; safe on any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vantorel::tools {

// The Base64 text of `bytes`: four characters for every three bytes, the last group padded with
// "=". No line breaks. The empty input gives the empty text.
std::string Base64Encode(std::span<const std::uint8_t> bytes);

}  // namespace vantorel::tools
