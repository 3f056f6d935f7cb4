// The HTTP transport: the operating system's synchronous WinHTTP interface as a class of our own,
// one virtual per call, with the calls' names, argument order and meaning, so that the page
// request code reads like the interface it was designed against and tests can hand it a recording
// fake in place of the real transport.
//
// Conventions shared by every call:
//   - strings are UTF-16, NUL-terminated, as the code-page conversion makes them; lengths count
//     UTF-16 units, and a length of (DWORD)-1 where a call allows it means "up to the NUL";
//   - a handle is opaque; the null handle means failure, and every failure is a false or null
//     result, never an exception;
//   - handles form a tree (session -> connection -> request). Each is closed by
//     WinHttpCloseHandle; closing a parent while children are open is harmless, the children keep
//     working until they are closed themselves;
//   - a call that fails leaves its cause as the calling thread's last error, which GetLastError
//     reads: a code (ERROR_WINHTTP_* or one of the general codes below) and the backend's own
//     words on that failure. A call that succeeds may leave the last error as it was, so it is
//     read right after the call that failed, on the same thread.
//
// The real transport is the backend the build links (the libcurl one, curl/curl_transport.h), which
// defines DefaultHttpTransport(). CurrentHttpTransport() is the one in use: the real one unless a
// ScopedHttpTransport has installed another for a while. A handle belongs to the transport that
// made it.
//
// Threads: a request handle is driven by one thread at a time (the calls block that thread while
// the network is waited for); different requests may run on different threads. Installing a
// transport with ScopedHttpTransport is meant for the start of a test, before requests run.
#pragma once

#include <cstdint>
#include <string>

#include "platform/common/scoped_install.h"

namespace vantorel::platform {

using DWORD = std::uint32_t;
using INTERNET_PORT = std::uint16_t;
using INTERNET_SCHEME = int;

struct InternetHandle;  // never defined: handles are only compared and passed back
using HINTERNET = InternetHandle*;

inline constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTP = 1;
inline constexpr INTERNET_SCHEME INTERNET_SCHEME_HTTPS = 2;

inline constexpr INTERNET_PORT INTERNET_DEFAULT_PORT = 0;  // the scheme's port: 80 or 443
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
inline constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

// WinHttpOpen access types.
inline constexpr DWORD WINHTTP_ACCESS_TYPE_DEFAULT_PROXY = 0;  // no system proxy here: direct
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NO_PROXY = 1;
inline constexpr DWORD WINHTTP_ACCESS_TYPE_NAMED_PROXY = 3;

// WinHttpOpenRequest flags.
inline constexpr DWORD WINHTTP_FLAG_SECURE = 0x00800000;

// WinHttpSetCredentials targets and schemes (only Basic is supported).
inline constexpr DWORD WINHTTP_AUTH_TARGET_SERVER = 0;
inline constexpr DWORD WINHTTP_AUTH_TARGET_PROXY = 1;
inline constexpr DWORD WINHTTP_AUTH_SCHEME_BASIC = 1;

// WinHttpSetOption options and their 4-byte values.
inline constexpr DWORD WINHTTP_OPTION_SECURITY_FLAGS = 31;
inline constexpr DWORD WINHTTP_OPTION_DISABLE_FEATURE = 63;
inline constexpr DWORD WINHTTP_OPTION_ENABLE_FEATURE = 79;
inline constexpr DWORD WINHTTP_DISABLE_COOKIES = 0x00000001;
inline constexpr DWORD WINHTTP_DISABLE_REDIRECTS = 0x00000002;
inline constexpr DWORD WINHTTP_DISABLE_KEEP_ALIVE = 0x00000008;
inline constexpr DWORD WINHTTP_ENABLE_SSL_REVOCATION = 0x00000001;
inline constexpr DWORD SECURITY_FLAG_IGNORE_UNKNOWN_CA = 0x00000100;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE = 0x00000200;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000;
inline constexpr DWORD SECURITY_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000;

// WinHttpAddRequestHeaders modifiers (only ADD is supported).
inline constexpr DWORD WINHTTP_ADDREQ_FLAG_ADD = 0x20000000;

// WinHttpQueryHeaders information levels and modifiers (the raw block, and the declared body
// length as a 64-bit number).
inline constexpr DWORD WINHTTP_QUERY_CONTENT_LENGTH = 5;
inline constexpr DWORD WINHTTP_QUERY_RAW_HEADERS_CRLF = 22;
inline constexpr DWORD WINHTTP_QUERY_FLAG_NUMBER64 = 0x08000000;
inline constexpr const char16_t* WINHTTP_HEADER_NAME_BY_INDEX = nullptr;

// The pieces of an address, filled by WinHttpCrackUrl. For each string piece, on input:
//   pointer null, length 0          the piece is not wanted;
//   pointer null, length nonzero    (usually (DWORD)-1) the call points into the given address
//                                   and sets the length;
//   pointer set, length nonzero     a buffer of that many units: the piece is copied with a NUL
//                                   and the length set to the units copied; a buffer too small
//                                   fails the call (ERROR_INSUFFICIENT_BUFFER) and the length
//                                   tells the units needed, the NUL included.
// dwStructSize must be sizeof(URL_COMPONENTS), or 60, the size of this record in the 32-bit layout
// of the interface it stands in for, which callers written against that layout pass.
struct URL_COMPONENTS {
  DWORD dwStructSize;
  char16_t* lpszScheme;
  DWORD dwSchemeLength;
  INTERNET_SCHEME nScheme;
  char16_t* lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;
  char16_t* lpszUserName;
  DWORD dwUserNameLength;
  char16_t* lpszPassword;
  DWORD dwPasswordLength;
  char16_t* lpszUrlPath;
  DWORD dwUrlPathLength;
  char16_t* lpszExtraInfo;
  DWORD dwExtraInfoLength;
};
inline constexpr DWORD URL_COMPONENTS_SIZE_32 = 60;

// Codes of the last error: the system's general ones, then those of its HTTP interface.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;  // and the size needed is reported
inline constexpr DWORD ERROR_WINHTTP_TIMEOUT = 12002;
inline constexpr DWORD ERROR_WINHTTP_INTERNAL_ERROR = 12004;
inline constexpr DWORD ERROR_WINHTTP_INVALID_URL = 12005;
inline constexpr DWORD ERROR_WINHTTP_UNRECOGNIZED_SCHEME = 12006;
inline constexpr DWORD ERROR_WINHTTP_NAME_NOT_RESOLVED = 12007;
inline constexpr DWORD ERROR_WINHTTP_INVALID_OPTION = 12009;
inline constexpr DWORD ERROR_WINHTTP_LOGIN_FAILURE = 12015;
inline constexpr DWORD ERROR_WINHTTP_OPERATION_CANCELLED = 12017;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr DWORD ERROR_WINHTTP_INCORRECT_HANDLE_STATE = 12019;
inline constexpr DWORD ERROR_WINHTTP_CANNOT_CONNECT = 12029;
inline constexpr DWORD ERROR_WINHTTP_CONNECTION_ERROR = 12030;
inline constexpr DWORD ERROR_WINHTTP_HEADER_NOT_FOUND = 12150;
inline constexpr DWORD ERROR_WINHTTP_INVALID_SERVER_RESPONSE = 12152;
inline constexpr DWORD ERROR_WINHTTP_REDIRECT_FAILED = 12156;
inline constexpr DWORD ERROR_WINHTTP_SECURE_FAILURE = 12175;

// The cause of a failed call. The code is what the system's GetLastError gives; the message is
// the backend's own words on this failure, which may say more than the code (the host name that
// did not resolve, the system's reason a connection was refused): libcurl's message in the
// libcurl backend, the system's text for the code (FormatMessage) in a Windows one. It may be
// empty; it never holds line breaks.
struct LastError {
  DWORD code = ERROR_SUCCESS;
  std::u16string message;
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Whether requests can be made at all.
  virtual bool WinHttpCheckPlatform() = 0;

  // Splits an http or https address ((DWORD)0 as length: up to the NUL) into scheme, user name,
  // password, host, port, path and extra information (from the first "?" or "#" on). Flags must
  // be 0. An address without one of the two schemes fails (ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  // one without a host or with a port outside 1..65535 fails too (ERROR_WINHTTP_INVALID_URL).
  virtual bool WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                               URL_COMPONENTS* urlComponents) = 0;

  // A session: the user agent (null: none), the access type and the proxy list for a named proxy
  // ("host:port", or "scheme=host:port" entries separated by ";" or blanks), the proxy bypass list
  // (null: none), flags 0 (synchronous).
  virtual HINTERNET WinHttpOpen(const char16_t* agent, DWORD accessType, const char16_t* proxyName,
                                const char16_t* proxyBypass, DWORD flags) = 0;

  // Time-outs in milliseconds of a session (for the requests opened afterwards) or of a request;
  // 0 or -1 means no limit, less than -1 fails. Each bounds its phase; when all four have a limit,
  // their sum bounds the whole request, from its sending to the end of its body
  // (ERROR_WINHTTP_TIMEOUT past it).
  virtual bool WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout,
                                  int sendTimeout, int receiveTimeout) = 0;

  // A connection to a server: host name or address literal, port (INTERNET_DEFAULT_PORT: the
  // scheme's), reserved 0. Nothing goes on the network yet.
  virtual HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                   INTERNET_PORT serverPort, DWORD reserved) = 0;

  // A request: verb (null: "GET"), object name (the path and the extra information after it, as
  // WinHttpCrackUrl gives them, sent whole: a "#" in it goes as "%23"; null: "/"), version (null or
  // "HTTP/1.1"), referrer and accept types (null: none), flags (WINHTTP_FLAG_SECURE for https).
  virtual HINTERNET WinHttpOpenRequest(HINTERNET connect, const char16_t* verb,
                                       const char16_t* objectName, const char16_t* version,
                                       const char16_t* referrer, const char16_t* const* acceptTypes,
                                       DWORD flags) = 0;

  virtual bool WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme,
                                     const char16_t* userName, const char16_t* password,
                                     void* authParams) = 0;

  // Request options; each value is a 4-byte DWORD and bufferLength must be 4.
  virtual bool WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                                DWORD bufferLength) = 0;

  // Adds header lines ("Name: value", separated by CR LF) to the request, in order.
  virtual bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                        DWORD headersLength, DWORD modifiers) = 0;

  // Connects and sends the request with its body (optional may be null when optionalLength is
  // 0; totalLength must equal optionalLength). Blocks until the request is on the wire. What
  // keeps it from getting there fails this call: a name that does not resolve
  // (ERROR_WINHTTP_NAME_NOT_RESOLVED), a connection that cannot be made
  // (ERROR_WINHTTP_CANNOT_CONNECT), a failed secure handshake (ERROR_WINHTTP_SECURE_FAILURE), a
  // time-out (ERROR_WINHTTP_TIMEOUT).
  virtual bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, DWORD headersLength,
                                  const void* optional, DWORD optionalLength, DWORD totalLength,
                                  std::uintptr_t context) = 0;

  // Blocks until the head of the final response has arrived. Fails when it does not: a time-out,
  // the connection broken (ERROR_WINHTTP_CONNECTION_ERROR), a reply that is not an HTTP response
  // (ERROR_WINHTTP_INVALID_SERVER_RESPONSE), too many redirects (ERROR_WINHTTP_REDIRECT_FAILED).
  virtual bool WinHttpReceiveResponse(HINTERNET request, void* reserved) = 0;

  // The number of body bytes that can be read without waiting; waits for some when none has
  // arrived yet. 0 means the body is complete. When the body broke off, it reports at least 1
  // once the bytes that did arrive have been read, and the WinHttpReadData that follows fails.
  virtual bool WinHttpQueryDataAvailable(HINTERNET request, DWORD* numberOfBytesAvailable) = 0;

  // Copies up to numberOfBytesToRead body bytes; 0 bytes read with success means the end. A body
  // broken off fails with the cause (a time-out, the connection broken, a malformed body).
  virtual bool WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                               DWORD* numberOfBytesRead) = 0;

  // With WINHTTP_QUERY_RAW_HEADERS_CRLF and no name: the final response's header block in UTF-16
  // with a NUL. bufferLength is in bytes: a buffer that is null or too small fails
  // (ERROR_INSUFFICIENT_BUFFER) and gets the size needed, the NUL included; on success it gets
  // the bytes written without the NUL.
  // With WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64 and no name: the length the
  // final response declares for its body, as a std::uint64_t; bufferLength must be at least 8 and
  // gets 8. A response that declares none, or whose body its length does not delimit (a chunked
  // one), fails (ERROR_WINHTTP_HEADER_NOT_FOUND). The length is what the server promised, not what
  // will arrive: a reader may size its room by it, never trust it.
  virtual bool WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const char16_t* name,
                                   void* buffer, DWORD* bufferLength, DWORD* index) = 0;

  // Closes any handle. A null or unknown handle closes nothing and gives false.
  virtual bool WinHttpCloseHandle(HINTERNET handle) = 0;

  // The calling thread's last error, as the latest failing call on this thread left it. Reading
  // it changes nothing and is not a step of a request.
  virtual LastError GetLastError() = 0;
};

// The transport in use: the backend's default unless a ScopedHttpTransport is alive.
HttpTransport& CurrentHttpTransport();

// The process's real transport, made at first use. Defined by the backend, not here, so that this
// interface knows none of them.
HttpTransport& DefaultHttpTransport();

// Makes `transport` the one in use for the life of this object, then restores the previous one.
// Scopes nest; they must end in the reverse order of their start.
class ScopedHttpTransport {
 public:
  explicit ScopedHttpTransport(HttpTransport& transport);

 private:
  ScopedInstall<HttpTransport*> installed_;
};

}  // namespace vantorel::platform
