// The real HTTP transport on Windows: the interface of transport/http_transport.h handed to the
// system's own WinHTTP, which it was shaped after, call for call. The proxy lists and bypass
// lists, the cookie engine, redirects (at most 10; the system's policy refuses https to http),
// credentials, certificate checks and the codes of failures are the system's. The backend adds
// what the interface promises beyond the system's calls:
//
//   - the four time-outs added up bound the whole request, from the start of WinHttpSendRequest
//     to the body's last byte, however steadily the server keeps sending; once that time is up,
//     the step that waits fails as a time-out (system_request.h says how);
//   - a body broken off surfaces as the interface says: the availability query reports one byte
//     once what arrived has been read, and the read that follows fails; a body that ends before
//     the length its head declared is broken off (ERROR_WINHTTP_CONNECTION_ERROR), which the
//     system reports as its end;
//   - the body streams through a buffer of at most SystemRequest::kSlice bytes;
//   - what goes on the wire: the Host line first, no Connection line of the system's (no
//     connection is kept for another request: the system would share it between sessions), the
//     object name escaped as the interface says and sent whole ("#" as "%23"); on a redirect to
//     another host or port, no Cookie or Authorization line goes along;
//   - the raw header block is read line by line as UTF-8 or code page 936, and addresses are
//     cracked by the interface's rules (url_cracking.h);
//   - what the interface refuses is refused before the system sees it: asynchronous sessions
//     (the backend's own use of the system is asynchronous, unseen), a named proxy without a
//     list, host names that are more than a host, verbs that are not a token, malformed header
//     lines, options other than the request's three, a second send, a HEAD request with a body;
//   - the last error is the backend's own per thread (last_error.h): the system's code for the
//     failure with the system's message text, and untouched by calls that succeed.
//
// The parts: this header's calls and the handle table (winhttp_transport.cc); system_request.h,
// the system's handles and a request driven within its deadline; url_cracking.h and
// request_text.h, the text work that needs no system call; last_error.h, the thread's last error.
// All but this header are internal to the backend (namespace winhttp_backend).
//
// Threads: as http_transport.h says; the handle table is locked, a request is not.
#pragma once

#include <memory>

#include "platform/transport/http_transport.h"

namespace vantorel::platform {

class WinHttpTransport final : public HttpTransport {
 public:
  WinHttpTransport();
  ~WinHttpTransport() override;
  WinHttpTransport(const WinHttpTransport&) = delete;
  WinHttpTransport& operator=(const WinHttpTransport&) = delete;

  bool WinHttpCheckPlatform() override;
  bool WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                       URL_COMPONENTS* urlComponents) override;
  HINTERNET WinHttpOpen(const char16_t* agent, DWORD accessType, const char16_t* proxyName,
                        const char16_t* proxyBypass, DWORD flags) override;
  bool WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout, int sendTimeout,
                          int receiveTimeout) override;
  HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName, INTERNET_PORT serverPort,
                           DWORD reserved) override;
  HINTERNET WinHttpOpenRequest(HINTERNET connect, const char16_t* verb, const char16_t* objectName,
                               const char16_t* version, const char16_t* referrer,
                               const char16_t* const* acceptTypes, DWORD flags) override;
  bool WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme,
                             const char16_t* userName, const char16_t* password,
                             void* authParams) override;
  bool WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                        DWORD bufferLength) override;
  bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers, DWORD headersLength,
                                DWORD modifiers) override;
  bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, DWORD headersLength,
                          const void* optional, DWORD optionalLength, DWORD totalLength,
                          std::uintptr_t context) override;
  bool WinHttpReceiveResponse(HINTERNET request, void* reserved) override;
  bool WinHttpQueryDataAvailable(HINTERNET request, DWORD* numberOfBytesAvailable) override;
  bool WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                       DWORD* numberOfBytesRead) override;
  bool WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const char16_t* name, void* buffer,
                           DWORD* bufferLength, DWORD* index) override;
  bool WinHttpCloseHandle(HINTERNET handle) override;
  LastError GetLastError() override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process's WinHTTP transport, made at first use; DefaultHttpTransport() is this one.
WinHttpTransport& DefaultWinHttpTransport();

}  // namespace vantorel::platform
