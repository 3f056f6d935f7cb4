// The loopback servers on Windows: the test process does not start them. Under Wine a Windows
// process cannot run the Linux interpreter with pipes, so tests/server/serve_for_wine.py starts
// them outside (CTest runs it as a fixture) and writes their ports to the file the build names in
// VANTOREL_LOOPBACK_PORTS_FILE, one "MODE PORT" line each, MODE being the server's script and
// arguments as ServerPort is given them, separated by single blanks.
//
// The file is waited for as a server's port is on Linux, at most 20 seconds; a server it does not
// list gives port 0, so the tests that need it fail at their first request and say so.
#include <winsock2.h>
//
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/loopback_server.h"

#ifndef VANTOREL_LOOPBACK_PORTS_FILE
#error "VANTOREL_LOOPBACK_PORTS_FILE must name the file of the loopback servers' ports"
#endif

namespace vantorel::loopback {
namespace {

using Clock = std::chrono::steady_clock;

std::wstring WidePath(const std::string& utf8) {
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
  return wide;
}

// The whole file, or nothing while it is not there (yet).
std::optional<std::string> ReadPortsFile() {
  const HANDLE file = ::CreateFileW(WidePath(VANTOREL_LOOPBACK_PORTS_FILE).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::string text;
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    text.append(buffer, read);
  }
  ::CloseHandle(file);
  return text;
}

// The servers by mode, from the file's lines; the port is the last field of each.
std::map<std::string, std::uint16_t> ParsePorts(const std::string& text) {
  std::map<std::string, std::uint16_t> ports;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t blank = line.rfind(' ');
    if (blank == std::string::npos) continue;
    const int port = std::atoi(line.c_str() + blank + 1);
    if (port > 0 && port < 65536) ports[line.substr(0, blank)] = static_cast<std::uint16_t>(port);
  }
  return ports;
}

// Winsock for the calls below, started once for the process.
bool WinsockReady() {
  static const bool ready = [] {
    WSADATA data;
    return ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return ready;
}

}  // namespace

std::uint16_t ServerPort(const std::string& script, const std::vector<std::string>& arguments) {
  std::string mode = script;
  for (const std::string& argument : arguments) mode += " " + argument;
  static std::map<std::string, std::uint16_t> ports;
  const auto deadline = Clock::now() + std::chrono::seconds(20);
  while (true) {
    if (const auto found = ports.find(mode); found != ports.end()) return found->second;
    if (Clock::now() > deadline) return 0;
    if (const std::optional<std::string> text = ReadPortsFile()) {
      ports = ParsePorts(*text);
      // The file is written whole: a mode it does not list now will not come later.
      if (!ports.empty()) {
        const auto found = ports.find(mode);
        return found == ports.end() ? 0 : found->second;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

std::uint16_t Origin() {
  return ServerPort("transport_server.py", {"origin"});
}
std::uint16_t TlsOrigin() {
  return ServerPort("transport_server.py", {"origin", "--tls"});
}
std::uint16_t Silent() {
  return ServerPort("transport_server.py", {"silent"});
}
std::uint16_t Garbage() {
  return ServerPort("transport_server.py", {"garbage"});
}
std::uint16_t Proxy() {
  return ServerPort("transport_server.py",
                    {"proxy", "--auth", std::string(kProxyUser) + ":" + kProxyPassword});
}

std::uint16_t ClosedPort() {
  if (!WinsockReady()) return 0;
  const SOCKET probe = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (probe == INVALID_SOCKET) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int length = sizeof address;
  std::uint16_t port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::closesocket(probe);
  return port;
}

}  // namespace vantorel::loopback
