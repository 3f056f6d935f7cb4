// Loopback servers for the tests: the Python scripts of tests/server, each started on a free port
// of 127.0.0.1 and stopped when the test process ends (loopback_server.cc). On Windows the test
// process cannot start them: tests/server/serve_for_wine.py starts them beside the test run and
// loopback_server_win32.cc reads their ports from the file it writes.
//
// A server prints "PORT <n>" once it listens and serves until its standard input closes (or its
// own lifetime runs out), so a test process that dies leaves nothing behind. Every wait here is
// bounded: a server that does not report its port within 20 seconds gives port 0, and one that
// does not stop within 3 seconds of being told is killed.
//
// Servers are started lazily, one per script and argument list per test process, and shared by
// the tests of that process. Use from the test's main thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::loopback {

// The port of the server that runs `script` (a file name in tests/server) with `arguments`;
// started at first use, 0 when it could not be started.
std::uint16_t ServerPort(const std::string& script, const std::vector<std::string>& arguments);

// The modes of transport_server.py: origin (routes listed in that script), the same over TLS with
// a self-signed certificate, a server that accepts and never answers, one that answers with bytes
// that are neither TLS nor HTTP, and a forward proxy that wants Basic credentials kProxyUser /
// kProxyPassword.
std::uint16_t Origin();
std::uint16_t TlsOrigin();
std::uint16_t Silent();
std::uint16_t Garbage();
std::uint16_t Proxy();
inline constexpr const char* kProxyUser = "walt";
inline constexpr const char* kProxyPassword = "proxy pass";

// A port of 127.0.0.1 on which nothing listens (it was free a moment ago).
std::uint16_t ClosedPort();

// "127.0.0.1:<port>".
inline std::string Authority(std::uint16_t port) {
  return "127.0.0.1:" + std::to_string(port);
}

// Decodes the base64 in which the proxy reports the request bytes it received (X-Proxy-Received).
inline std::string Base64Decode(std::string_view text) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (const char c : text) {
    const std::size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) continue;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace vantorel::loopback
