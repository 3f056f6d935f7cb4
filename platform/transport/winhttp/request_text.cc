/*
 * Checks what a caller hands the WinHTTP backend and reads back what the server sent, with no
 * system call. WireHeaderLines, IsToken and IsServerName vet header blocks, verbs and server
 * names, the last using the same host and IPv6 units that url_cracking accepts in an address.
 * WireObjectName gives the object name in its escaped wire form. DecodeHeadBlock turns the head's
 * bytes into text line by line, and StatusCode and DeclaredBodyLength then read that decoded
 * block.
 */
#include "platform/transport/winhttp/request_text.h"

#include <algorithm>
#include <utility>

#include "platform/codepage/ascii.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"
#include "platform/transport/url_cracking.h"

namespace vantorel::platform::winhttp_backend {
namespace {

using url_cracking::IsHostNameUnit;
using url_cracking::IsIpv6LiteralUnit;

// Tab counts as a control here, so a caller that allows it must say so.
bool IsControl(char16_t c) {
  return c < 0x20 || c == 0x7F;
}

// Only blanks and tabs are trimmed, not other white space.
std::u16string_view TrimBlanks(std::u16string_view text) {
  while (!text.empty() && (text.front() == u' ' || text.front() == u'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == u' ' || text.back() == u'\t')) text.remove_suffix(1);
  return text;
}

// Each line of a CR LF block in turn, without its line end.
template <typename Visit>
void ForEachLine(std::u16string_view block, Visit visit) {
  // A block ending in CR LF yields no empty last line; without a CR LF, the rest of the block is
  // one line.
  while (!block.empty()) {
    const std::size_t end = block.find(u"\r\n");
    visit(block.substr(0, end));
    block.remove_prefix(end == std::u16string_view::npos ? block.size() : end + 2);
  }
}

}  // namespace

std::optional<std::vector<std::u16string>> WireHeaderLines(std::u16string_view block) {
  std::vector<std::u16string> lines;
  std::size_t start = 0;
  // Using "<=" reaches the piece after the last break. For "A: b\r\n", the line "A: b" moves start
  // to 6; then an empty piece moves it to 7, and the loop ends.
  while (start <= block.size()) {
    std::size_t end = block.find_first_of(u"\r\n", start);
    if (end == std::u16string_view::npos) end = block.size();
    const std::u16string_view line = block.substr(start, end - start);
    // A CR LF pair is taken as one break of two units; a lone CR or LF is one break of one unit.
    start =
        end + ((end + 1 < block.size() && block[end] == u'\r' && block[end + 1] == u'\n') ? 2 : 1);
    if (line.find_first_not_of(u" \t") == std::u16string_view::npos) continue;
    const std::size_t colon = line.find(u':');
    // A colon at position 0 would leave the name empty.
    if (colon == std::u16string_view::npos || colon == 0) return std::nullopt;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char16_t c = line[i];
      // The name may hold no blank or control unit, tab included; the value may hold tabs.
      if (i < colon ? (IsControl(c) || c == u' ') : (IsControl(c) && c != u'\t')) {
        return std::nullopt;
      }
    }
    lines.emplace_back(line);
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

bool IsServerName(std::u16string_view name) {
  // Brackets are stripped only as a pair; a lone "[" is left to the host-name check.
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) return false;
  // A name that holds ":" can only be an IPv6 literal.
  if (name.find(u':') != std::u16string_view::npos) {
    return std::all_of(name.begin(), name.end(), IsIpv6LiteralUnit);
  }
  return std::all_of(name.begin(), name.end(), IsHostNameUnit);
}

std::u16string WireObjectName(std::u16string_view object) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  std::u16string wire;
  for (const char c : WideToMultiByteString(CP_UTF8, object)) {
    const auto byte = static_cast<unsigned char>(c);
    // "%" passes unchanged, so an escape the caller already made stays as it is. For example, "é"
    // becomes "%C3%A9" and a blank becomes "%20".
    if (byte <= 0x20 || byte >= 0x7F || c == '#') {
      wire += u'%';
      wire += kHex[byte >> 4];
      wire += kHex[byte & 0x0F];
    } else {
      wire += static_cast<char16_t>(byte);
    }
  }
  return wire;
}

std::u16string DecodeHeadBlock(std::string_view head) {
  std::u16string decoded;
  while (!head.empty()) {
    const std::size_t end = head.find("\r\n");
    const std::string_view line = head.substr(0, end);
    // Each line is judged on its own, so one head can mix UTF-8 lines and code page 936 lines. A
    // last line without CR LF gets one too.
    decoded += MultiByteToWideString(IsValidUtf8(line) ? CP_UTF8 : CP_GBK, line);
    decoded += u"\r\n";
    head.remove_prefix(end == std::string_view::npos ? head.size() : end + 2);
  }
  return decoded;
}

// For "HTTP/1.1 404 Not Found" this gives 404; for "HTTP/1.1 20" it gives 0.
int StatusCode(std::u16string_view block) {
  const std::u16string_view line = block.substr(0, block.find(u"\r\n"));
  const std::size_t blank = line.find(u' ');
  if (blank == std::u16string_view::npos) return 0;
  int code = 0;
  std::size_t digits = 0;
  for (std::size_t i = blank + 1; i < line.size() && IsAsciiDigit(line[i]) && digits < 3; ++i) {
    code = code * 10 + (line[i] - u'0');
    ++digits;
  }
  return digits == 3 ? code : 0;
}

std::optional<std::uint64_t> DeclaredBodyLength(std::u16string_view block) {
  std::optional<std::uint64_t> declared;
  bool transferEncoding = false;
  bool malformed = false;
  bool first = true;
  ForEachLine(block, [&](std::u16string_view line) {
    if (std::exchange(first, false)) return;  // the status line
    const std::size_t colon = line.find(u':');
    if (colon == std::u16string_view::npos) return;
    const std::u16string_view name = line.substr(0, colon);
    if (EqualsIgnoringAsciiCase<char16_t>(name, u"transfer-encoding")) transferEncoding = true;
    // Only the first Content-Length line counts. Transfer-Encoding is still looked for on every
    // line, because its check comes before this return.
    if (declared || malformed || !EqualsIgnoringAsciiCase<char16_t>(name, u"content-length")) {
      return;
    }
    const std::u16string_view value = TrimBlanks(line.substr(colon + 1));
    // At most 19 digits: any such number fits, and no real body is longer.
    if (value.empty() || value.size() > 19 ||
        !std::all_of(value.begin(), value.end(), IsAsciiDigit<char16_t>)) {
      malformed = true;
      return;
    }
    std::uint64_t length = 0;
    for (const char16_t c : value) length = length * 10 + static_cast<std::uint64_t>(c - u'0');
    declared = length;
  });
  // A Transfer-Encoding line anywhere, or a malformed first Content-Length value, leaves no
  // declared length.
  if (transferEncoding || malformed) return std::nullopt;
  return declared;
}

}  // namespace vantorel::platform::winhttp_backend
