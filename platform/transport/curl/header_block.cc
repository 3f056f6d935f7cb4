/*
 * Checks and converts header text for the libcurl backend: caller header blocks become validated
 * UTF-8 lines, verbs are checked as tokens, and a response head is decoded to UTF-16 or searched
 * for its declared Content-Length. Each function scans its input line by line and keeps no state.
 * DeclaredBodyLength relies on TrimBlanks to read the value.
 */
#include "platform/transport/curl/header_block.h"

#include <algorithm>

#include "platform/codepage/ascii.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"

namespace vantorel::platform::curl_backend {
std::optional<std::vector<std::string>> ParseHeaderBlock(std::u16string_view block) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  // The "<=" gives a block ending in a line break one more, empty, pass, which the blank check
  // skips. An empty block yields an empty vector, not none.
  while (start <= block.size()) {
    std::size_t end = block.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = block.size();
    const std::u16string_view line = block.substr(start, end - start);
    // CR LF counts as one break; a lone CR or LF as one each. In "a:b\r\nc:d", end is 3 and the
    // next line starts at 5.
    start =
        end + ((end + 1 < block.size() && block[end] == u'\r' && block[end + 1] == u'\n') ? 2 : 1);
    if (line.find_first_not_of(u" \t") == std::u16string_view::npos) continue;
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char16_t c = line[i];
      const bool control = c < 0x20 || c == 0x7F;
      // Before the colon, control characters and spaces fail, tab included. After it, only control
      // characters other than tab fail.
      if (i < colon ? (control || c == u' ') : (control && c != u'\t')) return std::nullopt;
    }
    lines.push_back(WideToMultiByteString(CP_UTF8, line));
  }
  return lines;
}

bool IsToken(std::u16string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char16_t c) {
    return c > 0x20 && c < 0x7F &&
           std::u16string_view(u"()<>@,;:\\\"/[]?={}").find(c) == std::u16string_view::npos;
  });
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::u16string DecodeResponseHead(std::string_view head) {
  std::u16string block;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // Each line picks its own encoding, so one GBK line leaves UTF-8 lines intact.
    block += MultiByteToWideString(IsValidUtf8(line) ? CP_UTF8 : CP_GBK, line);
    block += u"\r\n";
    // A last line without CR LF still had CR LF appended above.
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
  }
  return block;
}

std::optional<std::uint64_t> DeclaredBodyLength(std::string_view head) {
  std::optional<std::uint64_t> declared;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    // A Transfer-Encoding line anywhere, even after Content-Length, makes the length none.
    if (EqualsIgnoringAsciiCase<char>(name, "transfer-encoding")) return std::nullopt;
    // Only the first Content-Length line is read; later ones are ignored.
    if (declared || !EqualsIgnoringAsciiCase<char>(name, "content-length")) continue;
    const std::string_view value = TrimBlanks(line.substr(colon + 1));
    // At most 19 digits: any such number fits, and no real body is longer.
    if (value.empty() || value.size() > 19) return std::nullopt;
    std::uint64_t length = 0;
    for (const char c : value) {
      if (c < '0' || c > '9') return std::nullopt;
      length = length * 10 + static_cast<std::uint64_t>(c - '0');
    }
    declared = length;
  }
  return declared;
}

}  // namespace vantorel::platform::curl_backend
