// Address cracking for WinHttpCrackUrl, by the interface's rules: an http or https address taken
// apart into scheme, user name, password, host, port, path and extra information, each piece a
// position and length in the caller's text. Shared by every backend: libcurl has no such call,
// and the system's own cracking differs from the rules the interface states (pieces the address
// leaves empty reported as no pointer at all, a "#" left inside the host or path, ports and hosts
// accepted that are none), so the page layer's address step would differ from one system to the
// next.
//
// Crack accepts an address only when every piece is well formed: a known scheme followed by "//",
// a non-empty host of host-name units or a bracketed IPv6 literal, a port of 1 to 65535; the
// family's contract checks it through every backend. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::url_cracking {

struct CrackedUrl {
  INTERNET_SCHEME scheme = 0;
  std::size_t schemeStart = 0, schemeLength = 0;
  std::size_t userStart = 0, userLength = 0;
  std::size_t passwordStart = 0, passwordLength = 0;
  std::size_t hostStart = 0, hostLength = 0;  // an IPv6 literal without its brackets
  INTERNET_PORT port = 0;                     // the scheme's port when the address names none
  std::size_t pathStart = 0, pathLength = 0;
  std::size_t extraStart = 0, extraLength = 0;
};

std::optional<CrackedUrl> Crack(std::u16string_view url);

// Whether the address begins with one of the two schemes and "//", so that an address Crack
// refuses can be told apart from one of another scheme.
bool NamesHttpScheme(std::u16string_view url);

// Fills one string piece of URL_COMPONENTS as the caller asked for it (see URL_COMPONENTS in
// http_transport.h); false when the caller's buffer is too small, the length then telling the
// units needed.
bool SetPiece(char16_t*& pointer, DWORD& length, const char16_t* start, std::size_t count);

// Whether a unit may stand in a host name: what would end the host or change the address it is
// put into may not.
bool IsHostNameUnit(char16_t c);

// Whether a unit may stand in an IPv6 literal: hexadecimal digits, ":" and "." (an embedded IPv4
// address).
bool IsIpv6LiteralUnit(char16_t c);

}  // namespace vantorel::platform::url_cracking
