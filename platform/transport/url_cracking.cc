/*
 * Splits an http or https address into offsets and lengths without copying. Crack runs scheme,
 * user information, host, port, then path and extra information, in that order; each step reads
 * positions that the previous one set in CrackedUrl. SetPiece then hands one piece to a caller,
 * either as a pointer into the caller's text or as a NUL-terminated copy, as URL_COMPONENTS
 * describes.
 */
#include "platform/transport/url_cracking.h"

#include <algorithm>
#include <cstdint>

#include "platform/codepage/ascii.h"

namespace vantorel::platform::url_cracking {
namespace {

constexpr std::size_t kNone = std::u16string_view::npos;

// The scheme, which must be followed by "//".
bool CrackScheme(std::u16string_view url, CrackedUrl& cracked) {
  const std::size_t colon = url.find(u':');
  if (colon == kNone) return false;
  const std::u16string_view scheme = url.substr(0, colon);
  if (EqualsIgnoringAsciiCase<char16_t>(scheme, u"http")) {
    cracked.scheme = INTERNET_SCHEME_HTTP;
  } else if (EqualsIgnoringAsciiCase<char16_t>(scheme, u"https")) {
    cracked.scheme = INTERNET_SCHEME_HTTPS;
  } else {
    return false;
  }
  cracked.schemeLength = colon;
  // substr clamps at the end, so "http:" or "http:/" compares a shorter view and fails instead of
  // reading past the text.
  return url.substr(colon + 1, 2) == u"//";
}

// User information ends at the last "@" of the authority, so that a password may hold one.
// Returns where the host begins.
std::size_t CrackUserInfo(std::u16string_view url, std::size_t authorityStart,
                          std::size_t authorityEnd, CrackedUrl& cracked) {
  // Only the authority is searched, so an "@" in the path or query is never taken as user
  // information.
  const std::size_t at = url.substr(authorityStart, authorityEnd - authorityStart).rfind(u'@');
  if (at == kNone) {
    cracked.userStart = cracked.passwordStart = authorityStart;
    return authorityStart;
  }
  const std::size_t userInfoEnd = authorityStart + at;
  // The user name ends at the first colon before the "@": "a:b:c@h" gives user "a" and password
  // "b:c".
  const std::size_t userColon = url.substr(authorityStart, at).find(u':');
  cracked.userStart = authorityStart;
  if (userColon == kNone) {
    cracked.userLength = at;
    cracked.passwordStart = userInfoEnd;
  } else {
    cracked.userLength = userColon;
    cracked.passwordStart = authorityStart + userColon + 1;
    cracked.passwordLength = userInfoEnd - cracked.passwordStart;
  }
  return userInfoEnd + 1;
}

// The host; an IPv6 literal is reported without its brackets. Sets where the port's colon is
// (kNone when the address names no port).
bool CrackHost(std::u16string_view url, std::size_t hostPortStart, std::size_t authorityEnd,
               CrackedUrl& cracked, std::size_t& portColon) {
  if (hostPortStart < authorityEnd && url[hostPortStart] == u'[') {
    const std::size_t close = url.find(u']', hostPortStart);
    // A missing "]" rejects the address, as does one lying past the authority, e.g. in the path.
    if (close == kNone || close > authorityEnd) return false;
    cracked.hostStart = hostPortStart + 1;
    cracked.hostLength = close - cracked.hostStart;
    for (std::size_t i = cracked.hostStart; i < close; ++i) {
      if (!IsIpv6LiteralUnit(url[i])) return false;
    }
    // After "]" only a port colon may follow: "[::1]x" fails, while "[::1]" and "[::1]:8080" pass.
    if (close + 1 < authorityEnd && url[close + 1] != u':') return false;
    portColon = close + 1 < authorityEnd ? close + 1 : kNone;
  } else {
    // Outside brackets the first colon starts the port, so a bare "fe80::1" fails at its port
    // digits.
    portColon = url.substr(hostPortStart, authorityEnd - hostPortStart).find(u':');
    if (portColon != kNone) portColon += hostPortStart;
    const std::size_t hostEnd = portColon == kNone ? authorityEnd : portColon;
    cracked.hostStart = hostPortStart;
    cracked.hostLength = hostEnd - hostPortStart;
    for (std::size_t i = cracked.hostStart; i < hostEnd; ++i) {
      if (!IsHostNameUnit(url[i])) return false;
    }
  }
  return cracked.hostLength != 0;
}

// The port after the colon, or the scheme's own when there is none or nothing follows the colon.
bool CrackPort(std::u16string_view url, std::size_t portColon, std::size_t authorityEnd,
               CrackedUrl& cracked) {
  cracked.port = cracked.scheme == INTERNET_SCHEME_HTTPS ? INTERNET_DEFAULT_HTTPS_PORT
                                                         : INTERNET_DEFAULT_HTTP_PORT;
  if (portColon == kNone || portColon + 1 >= authorityEnd) return true;
  const std::u16string_view digits = url.substr(portColon + 1, authorityEnd - portColon - 1);
  // Five digits at most keeps the sum far from overflow. "080" gives 80; "0" and "65536" fail the
  // range test.
  if (digits.size() > 5) return false;
  std::uint32_t port = 0;
  for (const char16_t c : digits) {
    if (!IsAsciiDigit(c)) return false;
    port = port * 10 + static_cast<std::uint32_t>(c - u'0');
  }
  if (port < 1 || port > 65535) return false;
  cracked.port = static_cast<INTERNET_PORT>(port);
  return true;
}

// The path, when the authority is followed by "/", runs to the first "?" or "#"; the extra
// information is the rest.
void CrackPathAndExtra(std::u16string_view url, std::size_t authorityEnd, CrackedUrl& cracked) {
  std::size_t extraStart = authorityEnd;
  cracked.pathStart = authorityEnd;
  if (authorityEnd < url.size() && url[authorityEnd] == u'/') {
    extraStart = url.find_first_of(u"?#", authorityEnd);
    if (extraStart == kNone) extraStart = url.size();
    cracked.pathLength = extraStart - authorityEnd;
  }
  cracked.extraStart = extraStart;
  cracked.extraLength = url.size() - extraStart;
}

}  // namespace

std::optional<CrackedUrl> Crack(std::u16string_view url) {
  CrackedUrl cracked;
  if (!CrackScheme(url, cracked)) return std::nullopt;
  // Adds 3 to step over ":" and "//", which CrackScheme has already checked.
  const std::size_t authorityStart = cracked.schemeLength + 3;
  std::size_t authorityEnd = url.find_first_of(u"/?#", authorityStart);
  if (authorityEnd == kNone) authorityEnd = url.size();
  const std::size_t hostPortStart = CrackUserInfo(url, authorityStart, authorityEnd, cracked);
  std::size_t portColon = kNone;
  if (!CrackHost(url, hostPortStart, authorityEnd, cracked, portColon)) return std::nullopt;
  if (!CrackPort(url, portColon, authorityEnd, cracked)) return std::nullopt;
  CrackPathAndExtra(url, authorityEnd, cracked);
  return cracked;
}

bool NamesHttpScheme(std::u16string_view url) {
  CrackedUrl cracked;
  return CrackScheme(url, cracked);
}

// Example: a piece of 4 units into a buffer of length 4 fails and asks for 5; into a buffer of
// length 8 it is copied and the length becomes 4.
bool SetPiece(char16_t*& pointer, DWORD& length, const char16_t* start, std::size_t count) {
  if (pointer == nullptr) {
    if (length == 0) return true;
    pointer = const_cast<char16_t*>(start);  // the call reports pointers into the caller's text
    length = static_cast<DWORD>(count);
    return true;
  }
  // A buffer with length 0 means the piece is not wanted, and nothing is written.
  if (length == 0) return true;
  if (length < count + 1) {
    length = static_cast<DWORD>(count + 1);
    return false;
  }
  std::copy(start, start + count, pointer);
  pointer[count] = u'\0';
  length = static_cast<DWORD>(count);
  return true;
}

bool IsHostNameUnit(char16_t c) {
  // Control units, space, DEL and the listed delimiters (":" and "%" among them) are refused.
  if (c <= 0x20 || c == 0x7F) return false;
  return std::u16string_view(u"/?#@[]\\<>\"^`{|}%:").find(c) == std::u16string_view::npos;
}

bool IsIpv6LiteralUnit(char16_t c) {
  return HexDigitValue(c) >= 0 || c == u':' || c == u'.';
}

}  // namespace vantorel::platform::url_cracking
