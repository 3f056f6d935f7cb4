// What the handles of the libcurl backend hold: a session's agent, proxy lists and time-outs, a
// connection's host and port, and everything set on a request before it is sent. Part of the
// libcurl backend: the system's own HTTP interface keeps these itself, so a Windows build would not
// use them.
//
// Plain values, filled in by the WinHttp* calls and read once when the request is sent; texts are
// UTF-8. A handle is driven by one thread at a time, as http_transport.h says; nothing here locks.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::curl_backend {

// In milliseconds.
struct Timeouts {
  int resolve = 0;  // 0 or -1: no limit
  int connect = 60000;
  int send = 30000;
  int receive = 30000;
};

// A time-out as a limit: none for 0 and -1.
inline std::optional<int> Limit(int milliseconds) {
  if (milliseconds <= 0) return std::nullopt;
  return milliseconds;
}

// The longest a whole request may take, from the start of its sending to the end of its body:
// each phase's limit once, added up. None when any phase has no limit, since then no sum bounds
// the request (each phase's own limit still applies).
inline std::optional<long long> TotalLimit(const Timeouts& timeouts) {
  long long total = 0;
  for (const int phase : {timeouts.resolve, timeouts.connect, timeouts.send, timeouts.receive}) {
    const std::optional<int> limit = Limit(phase);
    if (!limit) return std::nullopt;
    total += *limit;
  }
  return total;
}

struct Session {
  std::string agent;
  bool namedProxy = false;
  std::string proxyList;
  std::string bypassList;
  Timeouts timeouts;
};

struct Connection {
  std::shared_ptr<Session> session;
  std::string host;  // UTF-8, an IPv6 literal without brackets
  INTERNET_PORT port = 0;
};

struct Credentials {
  std::string user;
  std::string password;
};

struct RequestSettings {
  std::string verb;
  std::string object;  // UTF-8, not yet escaped
  bool secure = false;
  bool http10 = false;
  std::string referrer;
  std::vector<std::string> headerLines;  // UTF-8, as typed
  std::optional<Timeouts> timeouts;
  std::optional<Credentials> serverCredentials;
  std::optional<Credentials> proxyCredentials;
  DWORD securityFlags = 0;
  bool cookiesDisabled = false;
  bool redirectsDisabled = false;
  bool keepAliveDisabled = false;
  bool revocationChecking = false;
};

}  // namespace vantorel::platform::curl_backend
