#include "http/request_headers.h"

#include <array>
#include <string>

#include "http/cookie_merging.h"
#include "text/marker_extraction.h"
#include "text/text_array.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

constexpr std::int32_t kPostMethod = 1;

struct DefaultHeader {
  const char* marker;
  const char* line;
  bool onlyForPost;
};

// In the order they are applied. Every marker but Content-Type's holds the blank after the colon,
// so a caller's "User-Agent:x" does not stand in for the default line.
constexpr std::array<DefaultHeader, 6> kDefaultHeaders = {{
    {"User-Agent: ",
     "User-Agent: Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; WOW64; Trident/5.0)\r\n",
     false},
    {"Accept: ", "Accept: text/html, application/xhtml+xml, */*\r\n", false},
    // The value names character sets, not content codings: responses are never compressed.
    {"Accept-Encoding: ", "Accept-Encoding: gbk, GB2312\r\n", false},
    {"Accept-Language: ", "Accept-Language: zh-cn\r\n", false},
    {"Content-Type:", "Content-Type: application/x-www-form-urlencoded\r\n", true},
    {"Cache-Control: ", "Cache-Control: no-cache\r\n", false},
}};

bool Holds(const Text& block, const Text& marker, bool ignoreCase) {
  return FindText(block, marker, 1, ignoreCase) != -1;
}

}  // namespace

Text AssembleRequestHeaders(const Text& extraHeaders, std::int32_t method,
                            const Text& submittedCookies, bool addDefaultHeaders,
                            bool normalizeNames) {
  Text block;
  if (!extraHeaders.Empty()) block = JoinTexts(extraHeaders, "\r\n");

  if (addDefaultHeaders) {
    for (const DefaultHeader& header : kDefaultHeaders) {
      if (header.onlyForPost && method != kPostMethod) continue;
      if (!Holds(block, header.marker, /*ignoreCase=*/true)) block.Append(header.line);
    }
  }

  if (normalizeNames) block = NormalizeHeaderNames(block);

  // The transport manages its own connections; a caller's keep-alive line is taken out, but only
  // in exactly this spelling and only where a line break follows it.
  if (Holds(block, "Connection", /*ignoreCase=*/false) &&
      GetHeaderValue(block, "Connection") == Text("keep-alive")) {
    block = ReplaceText(block, "Connection: keep-alive\r\n");
  }

  // Cookie items holding a control character go: whatever the caller passes makes one Cookie
  // line at most, never a header line of its own.
  const Text cookies = CookiesWithoutControlCharacters(submittedCookies);
  if (!cookies.Empty() && !Holds(block, "Cookie:", /*ignoreCase=*/true)) {
    const bool isCookieLine = Holds(cookies, "Cookie:", /*ignoreCase=*/true);
    block = JoinTexts(block, isCookieLine ? "\r\n" : "\r\nCookie: ", cookies, "\r\n");
  }
  return block;
}

Text NormalizeHeaderNames(const Text& block) {
  std::string out;
  out.reserve(static_cast<std::size_t>(block.Length()) + 2);
  for (const Text& line : SplitText(block, "\r\n")) {
    const std::int64_t colon = FindText(line, ":");
    if (colon == -1) continue;
    // Splitting the name at "-", capitalising each part and joining the parts again comes to
    // this: the name's first byte and each byte after a "-" that starts a character are
    // upper-cased when they are ASCII a to z, and nothing else changes (a trailing "-" dropped by
    // the split comes back with the rest of the line). One pass, without building the parts.
    const std::size_t lineStart = out.size();
    out.append(line.View());
    const auto nameLength = static_cast<std::size_t>(colon - 1);
    bool partStart = true;
    for (std::size_t i = 0; i < nameLength;) {
      const auto byte = static_cast<unsigned char>(out[lineStart + i]);
      if (partStart && byte >= 'a' && byte <= 'z') {
        out[lineStart + i] = static_cast<char>(byte - 'a' + 'A');
      }
      partStart = byte == '-';
      i += byte >= 0x80 ? 2 : 1;
    }
    out.append("\r\n");
  }
  if (out.size() >= 2) out.resize(out.size() - 2);
  return Text::FromString(std::move(out));
}

Text CapitalizeFirst(const Text& text) {
  if (text.Empty()) return text;
  std::string bytes(text.View());
  if (bytes[0] >= 'a' && bytes[0] <= 'z') bytes[0] = static_cast<char>(bytes[0] - 'a' + 'A');
  return Text::FromString(std::move(bytes));
}

}  // namespace vantorel
