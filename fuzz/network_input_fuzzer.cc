// Feeds arbitrary bytes to what a page request takes from outside: the address the user pastes
// (cracked, then turned into a connection and a request target), the caller's header lines, and
// the server's side, its raw header block (status text, cookies, Location, merging) and its body
// (the charset search and re-decoding through the stream with whatever charset name the page
// declares). Nothing goes out on the network: the request is opened but never sent.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "http/page_charset.h"
#include "http/response_headers.h"
#include "platform/transport/curl/curl_transport.h"
#include "text/bytes.h"
#include "text/code_page_conversion.h"
#include "text/regex_object.h"
#include "text/text.h"

namespace {

using namespace vantorel;
using platform::DWORD;
using platform::HINTERNET;

std::u16string WideText(const Text& text) {
  const Bytes bytes = AnsiToWide(text, /*dropTerminator=*/true);
  std::u16string wide(static_cast<std::size_t>(bytes.Size() / 2), u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(bytes.Data()[2 * i] | bytes.Data()[2 * i + 1] << 8);
  }
  return wide;
}

// The address as the request routine cracks it, and a request opened on its pieces with the
// header lines added.
void OpenRequest(const std::u16string& url, const std::u16string& headers) {
  platform::CurlTransport& transport = platform::DefaultCurlTransport();
  platform::URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!transport.WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) return;
  const std::u16string host(parts.lpszHostName, parts.dwHostNameLength);
  std::u16string object(parts.lpszUrlPath == nullptr ? u"" : parts.lpszUrlPath,
                        parts.lpszUrlPath == nullptr ? 0 : parts.dwUrlPathLength);
  if (parts.lpszExtraInfo != nullptr) object.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  HINTERNET session =
      transport.WinHttpOpen(nullptr, platform::WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = transport.WinHttpConnect(session, host.c_str(), parts.nPort, 0);
  HINTERNET request = transport.WinHttpOpenRequest(connection, u"GET", object.c_str(), u"HTTP/1.1",
                                                   nullptr, nullptr, 0);
  if (request != nullptr && !headers.empty()) {
    transport.WinHttpAddRequestHeaders(request, headers.c_str(), static_cast<DWORD>(headers.size()),
                                       platform::WINHTTP_ADDREQ_FLAG_ADD);
  }
  transport.WinHttpCloseHandle(request);
  transport.WinHttpCloseHandle(connection);
  transport.WinHttpCloseHandle(session);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool merge = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fuzz::Pieces p = fuzz::Split(input);

  OpenRequest(WideText(Text(p.part[0])), WideText(Text(p.part[1])));

  Text submitted(p.part[3]);
  DigestResponseHeaders(Text(p.part[2]), Text(p.part[1]), merge, submitted);

  // The body may hold NULs: the whole rest of the input after the address.
  RegexObject regex;
  DecodePageText(Bytes::FromView(input.substr(p.part[0].size())), regex);
  return 0;
}
