#include "fuzz/scripted_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <optional>

namespace vantorel::fuzz {
namespace {

// A request head or body larger than this is not one of the client's: the connection is dropped.
constexpr std::size_t kRequestLimit = 64 * 1024;

void SetWaitLimits(int socket, int milliseconds) {
  timeval limit{};
  limit.tv_sec = milliseconds / 1000;
  limit.tv_usec = (milliseconds % 1000) * 1000;
  setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

sockaddr_in Loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// The body length the request head announces; 0 when it announces none.
std::size_t ContentLength(std::string_view head) {
  constexpr std::string_view kName = "\r\ncontent-length:";
  for (std::size_t at = 0; at + kName.size() <= head.size(); ++at) {
    const bool match =
        std::equal(kName.begin(), kName.end(), head.begin() + at, [](char a, char b) {
          return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
        });
    if (!match) continue;
    std::size_t length = 0;
    for (std::size_t i = at + kName.size(); i < head.size(); ++i) {
      if (head[i] == ' ') continue;
      if (head[i] < '0' || head[i] > '9') break;
      length = std::min(length * 10 + static_cast<std::size_t>(head[i] - '0'), kRequestLimit);
    }
    return length;
  }
  return 0;
}

// Reads one whole request, head and announced body, so that closing the connection afterwards
// leaves nothing unread (which would reset it and could drop the answer on its way). Nothing when
// the client closed or went quiet first.
std::optional<std::string> ReadRequest(int socket) {
  std::string request;
  std::size_t needed = std::string::npos;
  char buffer[4096];
  while (needed == std::string::npos || request.size() < needed) {
    if (request.size() > kRequestLimit) return std::nullopt;
    const ssize_t got = recv(socket, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return std::nullopt;
    request.append(buffer, static_cast<std::size_t>(got));
    if (needed == std::string::npos) {
      const std::size_t headEnd = request.find("\r\n\r\n");
      if (headEnd != std::string::npos) {
        needed = headEnd + 4 + ContentLength(std::string_view(request).substr(0, headEnd + 2));
      }
    }
  }
  return request;
}

void SendAll(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
}

}  // namespace

ScriptedServer& ScriptedServer::Instance() {
  static ScriptedServer server;
  return server;
}

ScriptedServer::Socket::~Socket() {
  if (descriptor_ >= 0) close(descriptor_);
}

ScriptedServer::ScriptedServer() {
  Socket listener(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address = Loopback(0);
  socklen_t size = sizeof address;
  if (listener.get() < 0 ||
      bind(listener.get(), reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      listen(listener.get(), 64) != 0 ||
      getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return;
  }
  listener_ = std::move(listener);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { Serve(); });
}

ScriptedServer::~ScriptedServer() {
  if (!thread_.joinable()) return;
  // Wakes the thread from accept, which then fails and ends it.
  shutdown(listener_.get(), SHUT_RDWR);
  thread_.join();
}

void ScriptedServer::Script(const std::vector<std::string_view>& answers) {
  const std::lock_guard<std::mutex> lock(mutex_);
  answers_.assign(answers.begin(), answers.end());
}

void ScriptedServer::Serve() {
  while (true) {
    Socket connection(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (connection.get() >= 0) {
      ServeConnection(std::move(connection));
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    // Stopping, or the listener broke: either way no connection is served any more, and a
    // client's wait for one ends at its own limit.
    return;
  }
}

void ScriptedServer::ServeConnection(Socket connection) {
  SetWaitLimits(connection.get(), kWaitMilliseconds);
  if (!ReadRequest(connection.get())) return;
  std::string answer;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!answers_.empty()) {
      answer = std::move(answers_.front());
      answers_.pop_front();
    }
  }
  SendAll(connection.get(), answer);
  // Closing the connection ends the answer.
}

void ScriptedServer::Fence() {
  if (port_ == 0) return;
  const Socket fence(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fence.get() < 0) return;
  // Longer than the server's own wait on one connection, which may still be running out.
  SetWaitLimits(fence.get(), 3 * kWaitMilliseconds);
  const sockaddr_in address = Loopback(port_);
  // The server takes connections in the order they came: once it has closed this one, which asks
  // for nothing, it is done with every one before it.
  if (connect(fence.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    shutdown(fence.get(), SHUT_WR);
    char byte;
    while (recv(fence.get(), &byte, 1, 0) > 0) {
    }
  }
}

}  // namespace vantorel::fuzz
