/*
 * Maps each interface call onto the system's WinHTTP through a locked handle table of sessions,
 * connections and requests: a call looks up its handle, refuses what the interface refuses, then
 * calls the system or the request's own waiting steps. A session keeps the time-outs that each
 * request opened on it starts with, and a connection keeps the server's name and port for the Host
 * line and for where a redirect starts from. A connection shares its session, so a session's
 * system handle stays open while any connection still uses it. Failures go through Fail, which
 * sets the backend's per-thread last error.
 */
#include "platform/transport/winhttp/winhttp_transport.h"

// After the interface: the system's headers define macros named like its constants.
#include <windows.h>
#include <winhttp.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/transport/handle_table.h"
#include "platform/transport/url_cracking.h"
#include "platform/transport/winhttp/last_error.h"
#include "platform/transport/winhttp/request_text.h"
#include "platform/transport/winhttp/system_request.h"

namespace vantorel::platform {
namespace {

using url_cracking::Crack;
using url_cracking::CrackedUrl;
using url_cracking::NamesHttpScheme;
using url_cracking::SetPiece;
using winhttp_backend::Fail;
using winhttp_backend::IsServerName;
using winhttp_backend::IsToken;
using winhttp_backend::OpenSystemSession;
using winhttp_backend::SystemHandle;
using winhttp_backend::SystemRequest;
using winhttp_backend::Timeouts;
using winhttp_backend::WireHeaderLines;
using winhttp_backend::WireObjectName;

// The length a caller passes to say that the string runs to its terminating null.
constexpr DWORD kWholeString = static_cast<DWORD>(-1);

// Needs a non-null, null-terminated string; counts UTF-16 units, not characters.
std::size_t Utf16Length(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

// A null argument becomes an empty view, so checks such as empty() and loops over the text work
// for arguments that were left out.
std::u16string_view View(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, Utf16Length(text));
}

// On Windows wchar_t is 16-bit UTF-16, so the same units are handed to the system unchanged.
LPCWSTR Wide(const char16_t* text) {
  return reinterpret_cast<LPCWSTR>(text);
}

// The failure the system left on this thread with its last call.
template <typename Result = bool>
Result FailWithSystemError() {
  // Must run right after the failing system call, before anything else can overwrite the system's
  // last error.
  return Fail<Result>(winhttp_backend::SystemFailure(::GetLastError()));
}

// The time-outs are copied into a request when it is opened, so later changes to the session do
// not reach requests that are already open.
struct Session {
  explicit Session(void* system) : handle(system) {}
  SystemHandle handle;
  Timeouts timeouts;  // for the requests opened afterwards
};

// Holding the session keeps its system handle open until every connection on it has gone, even
// after the caller has closed the session's handle.
struct Connection {
  Connection(void* system, std::shared_ptr<Session> owner, std::u16string_view name,
             INTERNET_PORT port)
      : handle(system), session(std::move(owner)), serverName(name), serverPort(port) {}
  SystemHandle handle;
  std::shared_ptr<Session> session;
  std::u16string serverName;
  INTERNET_PORT serverPort;

  // The Host line's value for a request on this connection: the server's name (an IPv6 literal
  // in brackets) and its port unless it is the scheme's own.
  std::u16string Host(bool secure) const {
    std::u16string host = serverName;
    // An IPv6 literal is recognised by its colon and bracketed unless it already is, e.g. "::1"
    // becomes "[::1]".
    if (host.find(u':') != std::u16string::npos && host.front() != u'[') host = u"[" + host + u"]";
    const INTERNET_PORT schemePort =
        secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
    // Port 0 (INTERNET_DEFAULT_PORT) and the scheme's own port are left off: "example" on 8080
    // over http gives "example:8080", while on 443 over https it gives "example". On 443 over http
    // it still gives "example:443".
    if (serverPort != INTERNET_DEFAULT_PORT && serverPort != schemePort) {
      const std::string digits = std::to_string(serverPort);
      host += u':';
      host.append(digits.begin(), digits.end());
    }
    return host;
  }
};

using Request = SystemRequest;

}  // namespace

// Find<T> gives null both for an unknown handle and for a handle of another kind; NotFound picks
// the error that is reported.
struct WinHttpTransport::Impl : HandleTable<Session, Connection, Request> {};

WinHttpTransport::WinHttpTransport() : impl_(std::make_unique<Impl>()) {}

WinHttpTransport::~WinHttpTransport() = default;

WinHttpTransport& DefaultWinHttpTransport() {
  // A function-local static: built once on first use, even when several threads race to it, and
  // destroyed at process exit.
  static WinHttpTransport transport;
  return transport;
}

HttpTransport& DefaultHttpTransport() {
  return DefaultWinHttpTransport();
}

bool WinHttpTransport::WinHttpCheckPlatform() {
  return ::WinHttpCheckPlatform() || FailWithSystemError();
}

bool WinHttpTransport::WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                                       URL_COMPONENTS* urlComponents) {
  // No cracking flags are supported, so escaping and decoding requests are refused rather than
  // ignored.
  if (url == nullptr || urlComponents == nullptr || flags != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Both the full structure size and URL_COMPONENTS_SIZE_32 are accepted.
  if (urlComponents->dwStructSize != sizeof(URL_COMPONENTS) &&
      urlComponents->dwStructSize != URL_COMPONENTS_SIZE_32) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // A length of 0 means the URL is null-terminated.
  const std::u16string_view text = urlLength == 0 ? View(url) : std::u16string_view(url, urlLength);
  const std::optional<CrackedUrl> cracked = Crack(text);
  if (!cracked) {
    // A URL that names an http scheme but is malformed is invalid; anything else is an
    // unrecognised scheme.
    return Fail(NamesHttpScheme(text) ? ERROR_WINHTTP_INVALID_URL
                                      : ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  URL_COMPONENTS& c = *urlComponents;
  const char16_t* base = text.data();
  const CrackedUrl& at = *cracked;
  // SetPiece is written first in each later line so that it runs for every piece even after one
  // has not fitted; with `ok &&` first, the rest would be skipped. A single insufficient-buffer
  // failure covers them all.
  bool ok = SetPiece(c.lpszScheme, c.dwSchemeLength, base + at.schemeStart, at.schemeLength);
  ok = SetPiece(c.lpszHostName, c.dwHostNameLength, base + at.hostStart, at.hostLength) && ok;
  ok = SetPiece(c.lpszUserName, c.dwUserNameLength, base + at.userStart, at.userLength) && ok;
  ok = SetPiece(c.lpszPassword, c.dwPasswordLength, base + at.passwordStart, at.passwordLength) &&
       ok;
  ok = SetPiece(c.lpszUrlPath, c.dwUrlPathLength, base + at.pathStart, at.pathLength) && ok;
  ok = SetPiece(c.lpszExtraInfo, c.dwExtraInfoLength, base + at.extraStart, at.extraLength) && ok;
  // The scheme and the port are filled in even when a piece did not fit.
  c.nScheme = at.scheme;
  c.nPort = at.port;
  return ok || Fail(ERROR_INSUFFICIENT_BUFFER);
}

HINTERNET WinHttpTransport::WinHttpOpen(const char16_t* agent, DWORD accessType,
                                        const char16_t* proxyName, const char16_t* proxyBypass,
                                        DWORD flags) {
  // Only synchronous sessions are accepted, so a nonzero flag such as the asynchronous one is
  // refused.
  if (flags != 0) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);  // synchronous use only
  const bool named = accessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY;
  // A named proxy needs a non-empty list. For the other access types, the proxy name and bypass
  // list are not passed to the system at all.
  if (named && View(proxyName).empty()) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  void* system = OpenSystemSession(agent, accessType, named ? proxyName : nullptr,
                                   named ? proxyBypass : nullptr);
  // OpenSystemSession has already set the thread's last error.
  if (system == nullptr) return nullptr;
  return impl_->Add(std::make_shared<Session>(system));
}

bool WinHttpTransport::WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout,
                                          int sendTimeout, int receiveTimeout) {
  const Timeouts timeouts{resolveTimeout, connectTimeout, sendTimeout, receiveTimeout};
  // The system is changed first, and the stored copy only when the system accepts the change, so
  // the two never disagree.
  const auto set = [&](void* system) {
    return ::WinHttpSetTimeouts(system, resolveTimeout, connectTimeout, sendTimeout,
                                receiveTimeout) ||
           FailWithSystemError();
  };
  if (const auto session = impl_->Find<Session>(handle)) {
    if (!set(session->handle.get())) return false;
    session->timeouts = timeouts;
    return true;
  }
  if (const auto request = impl_->Find<Request>(handle)) {
    // Only before the send: the deadline is the sum of the four time-outs, fixed when the send
    // starts.
    if (request->state() != Request::State::kOpen) {
      return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    }
    if (!set(request->handle())) return false;
    request->SetTimeouts(timeouts);
    return true;
  }
  // Connections are not matched above, so a connection handle fails here like an unknown one.
  return Fail(impl_->NotFound(handle));
}

HINTERNET WinHttpTransport::WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                           INTERNET_PORT serverPort, DWORD reserved) {
  const auto owner = impl_->Find<Session>(session);
  if (!owner) return Fail<HINTERNET>(impl_->NotFound(session));
  // IsServerName refuses names that carry more than a host, such as a port or a path.
  if (reserved != 0 || !IsServerName(View(serverName))) {
    return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  }
  ::HINTERNET system = ::WinHttpConnect(owner->handle.get(), Wide(serverName), serverPort, 0);
  if (system == nullptr) return FailWithSystemError<HINTERNET>();
  // The name is kept as given, brackets included, for the Host line.
  return impl_->Add(std::make_shared<Connection>(system, owner, View(serverName), serverPort));
}

HINTERNET WinHttpTransport::WinHttpOpenRequest(HINTERNET connect, const char16_t* verb,
                                               const char16_t* objectName, const char16_t* version,
                                               const char16_t* referrer,
                                               const char16_t* const* acceptTypes, DWORD flags) {
  const auto connection = impl_->Find<Connection>(connect);
  if (!connection) return Fail<HINTERNET>(impl_->NotFound(connect));
  if ((flags & ~WINHTTP_FLAG_SECURE) != 0) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  // A null verb is passed through to the system; a given verb must be an HTTP token.
  if (verb != nullptr && !IsToken(View(verb))) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  // Control characters (below 0x20, and DEL) would break the Referer line, so they are refused.
  for (const char16_t c : View(referrer)) {
    if (c < 0x20 || c == 0x7F) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  }
  // A missing object name means the root, "/".
  const std::u16string object = WireObjectName(objectName == nullptr ? u"/" : View(objectName));
  const bool secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  // Port 0 gives the scheme's own: 443 with WINHTTP_FLAG_SECURE, otherwise 80.
  const INTERNET_PORT port =
      connection->serverPort != INTERNET_DEFAULT_PORT
          ? connection->serverPort
          : (secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  std::u16string_view name = connection->serverName;
  // The origin host is compared without brackets: "[::1]" becomes "::1".
  if (name.size() >= 2 && name.front() == u'[') name = name.substr(1, name.size() - 2);
  auto request =
      Request::Open(connection->handle.get(), verb, object, version, referrer, acceptTypes, flags,
                    connection->Host(secure), name, port, connection->session->timeouts);
  // Request::Open has already set the thread's last error.
  if (!request) return nullptr;
  return impl_->Add(std::move(request));
}

bool WinHttpTransport::WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme,
                                             const char16_t* userName, const char16_t* password,
                                             void* authParams) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state() != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // Only Basic credentials, for the server or the proxy, with a user name; a null password is sent
  // as the empty string.
  if (authScheme != WINHTTP_AUTH_SCHEME_BASIC || authParams != nullptr || userName == nullptr ||
      (authTargets != WINHTTP_AUTH_TARGET_SERVER && authTargets != WINHTTP_AUTH_TARGET_PROXY)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  return ::WinHttpSetCredentials(target->handle(), authTargets, authScheme, Wide(userName),
                                 Wide(password == nullptr ? u"" : password), nullptr) ||
         FailWithSystemError();
}

bool WinHttpTransport::WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                                        DWORD bufferLength) {
  const auto request = impl_->Find<Request>(handle);
  if (!request) return Fail(impl_->NotFound(handle));
  if (request->state() != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // All three accepted options take a single DWORD.
  if (buffer == nullptr || bufferLength != sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  if (option != WINHTTP_OPTION_SECURITY_FLAGS && option != WINHTTP_OPTION_DISABLE_FEATURE &&
      option != WINHTTP_OPTION_ENABLE_FEATURE) {
    return Fail(ERROR_WINHTTP_INVALID_OPTION);
  }
  ::DWORD value = 0;
  std::memcpy(&value, buffer, sizeof(DWORD));
  return ::WinHttpSetOption(request->handle(), option, &value, sizeof value) ||
         FailWithSystemError();
}

bool WinHttpTransport::WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                                DWORD headersLength, DWORD modifiers) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state() != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (modifiers != WINHTTP_ADDREQ_FLAG_ADD) return Fail(ERROR_INVALID_PARAMETER);
  // A null block with length 0 adds nothing and succeeds.
  if (headers == nullptr) return headersLength == 0 || Fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view block =
      headersLength == kWholeString ? View(headers) : std::u16string_view(headers, headersLength);
  // Nullopt when any line is malformed, in which case nothing is added. If the system refuses a
  // line partway through, the earlier lines stay added.
  const auto lines = WireHeaderLines(block);
  if (!lines) return Fail(ERROR_INVALID_PARAMETER);
  for (const std::u16string& line : *lines) {
    if (!::WinHttpAddRequestHeaders(target->handle(), Wide(line.c_str()),
                                    static_cast<::DWORD>(line.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
      return FailWithSystemError();
    }
  }
  return true;
}

bool WinHttpTransport::WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                          DWORD headersLength, const void* optional,
                                          DWORD optionalLength, DWORD totalLength,
                                          std::uintptr_t /*context*/) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state() != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // The whole body must be given with the send (total equal to given), since no later writes are
  // offered.
  if (totalLength != optionalLength || (optional == nullptr && optionalLength != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Extra header lines go through the same checks as WinHttpAddRequestHeaders and are added before
  // the body is sent.
  if (headers != nullptr &&
      !WinHttpAddRequestHeaders(request, headers, headersLength, WINHTTP_ADDREQ_FLAG_ADD)) {
    return false;  // with the last error the header call left
  }
  // A HEAD response has no body to wait for: a body given with the request would go unanswered.
  if (target->IsHead() && optionalLength != 0) return Fail(ERROR_INVALID_PARAMETER);
  return target->Send(static_cast<const char*>(optional), optionalLength);
}

bool WinHttpTransport::WinHttpReceiveResponse(HINTERNET request, void* reserved) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (reserved != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Receive itself checks the request's state.
  return target->Receive();
}

bool WinHttpTransport::WinHttpQueryDataAvailable(HINTERNET request, DWORD* numberOfBytesAvailable) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  return target->Available(numberOfBytesAvailable);
}

bool WinHttpTransport::WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                                       DWORD* numberOfBytesRead) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  // Without somewhere to write the count, nothing is read. Otherwise the count is zeroed first, so
  // any later failure reports 0 bytes read.
  if (numberOfBytesRead == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *numberOfBytesRead = 0;
  // A null buffer is allowed only for a read of 0 bytes.
  if (buffer == nullptr && numberOfBytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  return target->Read(static_cast<char*>(buffer), numberOfBytesToRead, numberOfBytesRead);
}

bool WinHttpTransport::WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const char16_t* name,
                                           void* buffer, DWORD* bufferLength, DWORD* /*index*/) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  // The head and its declared length exist only once the response has been received.
  if (target->state() != Request::State::kReceived) {
    return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  }
  if (name != nullptr || bufferLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // The declared length as a 64-bit number, e.g. with *bufferLength of 4 the call sets it to 8 and
  // fails with ERROR_INSUFFICIENT_BUFFER.
  if (infoLevel == (WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64)) {
    const std::optional<std::uint64_t> length = target->DeclaredLength();
    if (!length) return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    if (buffer == nullptr || *bufferLength < sizeof *length) {
      *bufferLength = sizeof *length;
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &*length, sizeof *length);
    *bufferLength = sizeof *length;
    return true;
  }
  // Otherwise only the raw CRLF-separated block is offered.
  if (infoLevel != WINHTTP_QUERY_RAW_HEADERS_CRLF) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string& block = target->Head();
  // The terminator is counted in the size asked for but not in the size reported: a 10-unit block
  // needs 22 bytes, and success reports 20.
  const std::size_t needed = (block.size() + 1) * sizeof(char16_t);
  if (buffer == nullptr || *bufferLength < needed) {
    *bufferLength = static_cast<DWORD>(needed);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, block.c_str(), needed);
  *bufferLength = static_cast<DWORD>(block.size() * sizeof(char16_t));
  return true;
}

bool WinHttpTransport::WinHttpCloseHandle(HINTERNET handle) {
  // Removing the handle first means no other call can find it once it is being closed.
  std::optional<Impl::Object> removed = handle == nullptr ? std::nullopt : impl_->Remove(handle);
  if (!removed) return Fail(ERROR_INVALID_HANDLE);
  // Close cancels anything the system still has in progress; the request object itself stays alive
  // until the system reports its handle closed.
  if (const auto* request = std::get_if<std::shared_ptr<Request>>(&*removed)) (*request)->Close();
  return true;  // sessions and connections close with their last owner
}

LastError WinHttpTransport::GetLastError() {
  // The backend's own per-thread last error, not the system's GetLastError.
  return winhttp_backend::ThreadLastError();
}

}  // namespace vantorel::platform
