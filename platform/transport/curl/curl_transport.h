// The real HTTP transport, on libcurl: the WinHTTP-shaped interface of transport/http_transport.h
// mapped onto one libcurl transfer per request, driven by a private multi handle so that the calls
// block only as long as their step needs and the body streams through a small buffer, or straight
// into the reader's own room when a read finds nothing waiting in that buffer.
//
// What goes on the wire: the request line, Host, the header lines given to the request exactly as
// typed and in their order (empty lines skipped, names and values as UTF-8), Authorization or
// Proxy-Authorization when credentials were set, the cookie engine's Cookie line when it holds
// cookies for the address, and Content-Length when there is a body (and for an empty POST).
// Nothing else: libcurl's own Accept, Expect, Content-Type, Proxy-Connection and User-Agent lines
// are switched off, as are decompression and proxies from the environment. HTTP/1.1 only. In the
// object name, blanks, control bytes, non-ASCII characters (as UTF-8) and "#" are percent-escaped
// and nothing else is changed: no dot segments are removed. The object name is sent whole, "#"
// and all (as "%23"): it is the path with the extra information after it, which may hold a whole
// address with a fragment and more of the query after that. A session's agent string, when one
// is given, goes as User-Agent unless the header lines hold one. A caller's own Content-Length
// line goes as given, in place of the body's. A HEAD request with a body is refused: HEAD carries
// none.
//
// Proxies: the proxy list is read per request, for the scheme of its address (an "http=" entry
// serves plain requests only, an entry without a scheme both, a secure request tunnelling with
// CONNECT); hosts on the bypass list ("*" wildcards, "<local>" for names without a dot) go
// direct. Redirects run inside one libcurl transfer, so a redirect to the other scheme keeps the
// choice made for the first address. A redirect may lead to any host; the header lines go along,
// but Cookie and Authorization lines and the credentials only to the host and port they were
// given for (libcurl's rule).
//
// Options of a request: the security flags switch certificate checks off (unknown CA: the chain is
// not verified; invalid CN: the host name is not verified; date and usage errors cannot be ignored
// on their own and only go with the unknown-CA flag); automatic cookies are libcurl's cookie
// engine, alive for the request and its redirects, unless disabled; redirects are followed, at most
// 10, never from https to http (such a redirect is not followed: its response is the final one,
// without its body, which libcurl discards); revocation checking can be switched on, which takes
// effect with TLS back-ends that check revocation themselves (the OpenSSL one does not: there it is
// accepted and has no effect). Time-outs: resolve and connect together bound the connection set-up
// (the larger of the two; no limit when either has none); send bounds a stall while the request is
// going out, receive a stall while waiting for the response or its body, in milliseconds. The four
// added up bound the whole request, from the start of WinHttpSendRequest to the body's last byte,
// however steadily the server keeps sending: once that time is up, the call that waits fails as a
// time-out. When any of the four has no limit, nothing bounds the whole request.
//
// Where failures surface: no resolve, connection, TLS handshake or sending -> WinHttpSendRequest;
// no complete head of the final response -> WinHttpReceiveResponse; the body broken off (cut,
// shorter than its Content-Length, a bad chunk, a stall, the request's time up) -> once the bytes
// that arrived have been read, WinHttpQueryDataAvailable reports one byte pending and the
// WinHttpReadData that follows fails. Each failing call sets the thread's last error
// (last_error.h): the code the system's interface gives for the same failure, and libcurl's
// message, or for a stall or the request's time up the backend's own ("Nothing received for
// 30000 ms", "Response not complete within 120000 ms of the request's start"). Misused calls give
// the system's codes for them: an unknown handle ERROR_INVALID_HANDLE, one of the wrong kind
// ERROR_WINHTTP_INCORRECT_HANDLE_TYPE, a request past the step the call belongs to
// ERROR_WINHTTP_INCORRECT_HANDLE_STATE, a bad argument ERROR_INVALID_PARAMETER. The raw header
// block is the final response's (interim 1xx heads and redirects left out), lines as received but
// separated by CR LF, ended by an empty line; lines that are valid UTF-8 are read as UTF-8, others
// as code page 936. The declared body length is that head's Content-Length, none when a
// Transfer-Encoding line is there too.
//
// The parts: curl_transport.cc holds the WinHttp* calls and the handle table; request_settings.h
// what a session, a connection and a request hold; curl_transfer.h the libcurl transfer of a sent
// request (its set-up in curl_transfer_setup.cc); last_error.h the thread's last error;
// url_cracking.h, proxy_list.h and header_block.h the address, proxy-list and header text work,
// which needs no libcurl. All but this header are internal to the backend (namespace
// curl_backend).
//
// Threads: as http_transport.h says; the handle table is locked, a request is not.
#pragma once

#include <memory>

#include "platform/transport/http_transport.h"

namespace vantorel::platform {

class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  ~CurlTransport() override;
  CurlTransport(const CurlTransport&) = delete;
  CurlTransport& operator=(const CurlTransport&) = delete;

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

// The process's libcurl transport, made at first use; DefaultHttpTransport() is this one.
CurlTransport& DefaultCurlTransport();

}  // namespace vantorel::platform
