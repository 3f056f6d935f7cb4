// What the transport tests share: text conversion for the UTF-16 interface, one request driven
// step by step through the transport in use (Call in, Outcome out), and a transport that refuses
// every call, to install in place of a real one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::transport_test {

// The security flags that let a request through to the loopback TLS origin's self-signed
// certificate.
inline constexpr DWORD kIgnoreCertificateErrors = 0x3300;

std::u16string Wide(std::string_view utf8);
std::string Narrow(std::u16string_view wide);

struct Call {
  INTERNET_PORT port = 0;
  bool secure = false;
  std::u16string host = u"127.0.0.1";
  std::u16string verb = u"GET";
  std::u16string object = u"/echo";
  std::optional<std::u16string> headers;  // added with WINHTTP_ADDREQ_FLAG_ADD when set
  std::string body;
  std::u16string proxy;  // named proxy list; empty: none
  std::u16string proxyBypass;
  std::optional<std::pair<std::u16string, std::u16string>> serverCredentials;
  std::optional<std::pair<std::u16string, std::u16string>> proxyCredentials;
  std::vector<std::pair<DWORD, DWORD>> options;
  int timeoutMs = 10000;
};

struct Outcome {
  bool sent = false;
  bool received = false;
  bool readFailed = false;
  std::string head;
  std::string body;
  std::size_t largestAvailable = 0;
  double seconds = 0;
  LastError failure;  // the last error, read right after the step that failed
};

// One request through the transport in use, step by step as the page request code drives it:
// every step's success is checked up to the send, the body is read through the availability
// loop, and the raw header block through its size query and the real one.
Outcome Perform(const Call& call);

// A request for `object` on the loopback server at `port`; a secure one ignores the certificate.
Call To(INTERNET_PORT port, std::u16string object, bool secure = false);

// A request to one of the origin's trickling routes (/trickleread, /tricklehead, /tricklebody),
// each phase given one second, so that the whole request has four. The one whose request body the
// server takes a little at a time posts more than the socket buffers take.
Call Trickle(const char16_t* object);

// A transport on which every call fails (with ERROR_NOT_SUPPORTED), so that a test can tell it
// apart from a real one once it is installed.
class FailingTransport final : public HttpTransport {
 public:
  bool WinHttpCheckPlatform() override { return false; }
  bool WinHttpCrackUrl(const char16_t*, DWORD, DWORD, URL_COMPONENTS*) override { return false; }
  HINTERNET WinHttpOpen(const char16_t*, DWORD, const char16_t*, const char16_t*, DWORD) override {
    return nullptr;
  }
  bool WinHttpSetTimeouts(HINTERNET, int, int, int, int) override { return false; }
  HINTERNET WinHttpConnect(HINTERNET, const char16_t*, INTERNET_PORT, DWORD) override {
    return nullptr;
  }
  HINTERNET WinHttpOpenRequest(HINTERNET, const char16_t*, const char16_t*, const char16_t*,
                               const char16_t*, const char16_t* const*, DWORD) override {
    return nullptr;
  }
  bool WinHttpSetCredentials(HINTERNET, DWORD, DWORD, const char16_t*, const char16_t*,
                             void*) override {
    return false;
  }
  bool WinHttpSetOption(HINTERNET, DWORD, const void*, DWORD) override { return false; }
  bool WinHttpAddRequestHeaders(HINTERNET, const char16_t*, DWORD, DWORD) override { return false; }
  bool WinHttpSendRequest(HINTERNET, const char16_t*, DWORD, const void*, DWORD, DWORD,
                          std::uintptr_t) override {
    return false;
  }
  bool WinHttpReceiveResponse(HINTERNET, void*) override { return false; }
  bool WinHttpQueryDataAvailable(HINTERNET, DWORD*) override { return false; }
  bool WinHttpReadData(HINTERNET, void*, DWORD, DWORD*) override { return false; }
  bool WinHttpQueryHeaders(HINTERNET, DWORD, const char16_t*, void*, DWORD*, DWORD*) override {
    return false;
  }
  bool WinHttpCloseHandle(HINTERNET) override { return false; }
  LastError GetLastError() override { return {ERROR_NOT_SUPPORTED, u""}; }
};

}  // namespace vantorel::platform::transport_test
