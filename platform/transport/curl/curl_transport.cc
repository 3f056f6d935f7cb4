/*
 * Puts the WinHttp-style calls on libcurl: sessions, connections and requests live as handles in
 * one table, each connection holding its session and each request its connection. A request
 * gathers its settings while it is open; WinHttpSendRequest turns them, with the session's agent,
 * time-outs and proxy choice, into a Transfer plan and drives the send, and the request then owns
 * that transfer. ReceiveResponse, QueryDataAvailable, ReadData and QueryHeaders drive or read the
 * same transfer, and only once the request's state allows it. Failures go through Fail, and
 * GetLastError gives back the thread's last error.
 */
#include "platform/transport/curl/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"
#include "platform/transport/curl/curl_transfer.h"
#include "platform/transport/curl/header_block.h"
#include "platform/transport/curl/last_error.h"
#include "platform/transport/curl/proxy_list.h"
#include "platform/transport/curl/request_settings.h"
#include "platform/transport/handle_table.h"
#include "platform/transport/url_cracking.h"

namespace vantorel::platform {
namespace {

using curl_backend::ChooseProxy;
using curl_backend::Connection;
using curl_backend::Credentials;
using curl_backend::DeclaredBodyLength;
using curl_backend::DecodeResponseHead;
using curl_backend::Fail;
using curl_backend::IsToken;
using curl_backend::ParseHeaderBlock;
using curl_backend::RequestSettings;
using curl_backend::Session;
using curl_backend::Timeouts;
using curl_backend::Transfer;
using url_cracking::Crack;
using url_cracking::CrackedUrl;
using url_cracking::IsHostNameUnit;
using url_cracking::IsIpv6LiteralUnit;
using url_cracking::NamesHttpScheme;
using url_cracking::SetPiece;

// Passed as a header length, it means the text runs to its terminating zero.
constexpr DWORD kWholeString = static_cast<DWORD>(-1);

// ---------------------------------------------------------------------------------------------
// Text helpers.

std::size_t Utf16Length(const char16_t* text) {
  // Counts UTF-16 units up to the terminator; the caller must pass a zero-terminated string.
  std::size_t length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

// A null pointer reads as empty text, so optional arguments such as the proxy bypass list or a
// password need no separate null check.
std::u16string_view View(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, Utf16Length(text));
}

// A request target as HTTP can carry it: blanks, control bytes, non-ASCII bytes (the UTF-8 of
// non-ASCII characters) and "#" become %XX; everything else, "%" included, stays as it is. A "#"
// is the object name's own text (an address pasted into a query, with more of the query after
// it), not a fragment to cut off: a bare one would end the target there on its way out.
std::string EscapeTarget(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    // Every byte at or below 0x20 or at or above 0x7F is escaped, so "a b#c" becomes "a%20b%23c"
    // and "é" (UTF-8 C3 A9) becomes "%C3%A9", while an existing "%41" passes through unchanged.
    if (byte <= 0x20 || byte >= 0x7F || c == '#') {
      escaped += '%';
      escaped += kHex[byte >> 4];
      escaped += kHex[byte & 0x0F];
    } else {
      escaped += c;
    }
  }
  return escaped;
}

// ---------------------------------------------------------------------------------------------
// Requests and the handle table.

struct Request {
  // A shared owner: SendRequest reads the connection's host and port and its session's agent,
  // time-outs and proxy lists through it.
  std::shared_ptr<Connection> connection;
  RequestSettings settings;
  // kOpen accepts settings; kSent follows a successful send, kReceived a complete final head, and
  // kFailed is where any failed send or receive leaves the request for good.
  enum class State { kOpen, kSent, kReceived, kFailed } state = State::kOpen;
  // Empty until WinHttpSendRequest gets past Start; from then on the request owns the transfer and
  // frees it with itself.
  std::unique_ptr<Transfer> transfer;
};

}  // namespace

// ---------------------------------------------------------------------------------------------

struct CurlTransport::Impl : HandleTable<Session, Connection, Request> {
  // Whether the one process-wide libcurl initialisation succeeded; only WinHttpCheckPlatform looks
  // at it.
  bool libraryReady = false;
};

CurlTransport::CurlTransport() : impl_(std::make_unique<Impl>()) {
  // A function-local static, so curl_global_init runs once per process however many transports are
  // made, and each later transport copies its outcome.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  impl_->libraryReady = initialised;
}

CurlTransport::~CurlTransport() = default;

CurlTransport& DefaultCurlTransport() {
  static CurlTransport transport;
  return transport;
}

HttpTransport& DefaultHttpTransport() {
  return DefaultCurlTransport();
}

namespace {

// What the linked libcurl can do does not change while the process runs: asked once.
bool LibraryCarriesHttpAndHttps() {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  // Without the SSL feature even a listed "https" could not be used, so that is required first.
  if (info == nullptr || info->protocols == nullptr || (info->features & CURL_VERSION_SSL) == 0) {
    return false;
  }
  bool http = false;
  bool https = false;
  for (const char* const* protocol = info->protocols; *protocol != nullptr; ++protocol) {
    http = http || std::strcmp(*protocol, "http") == 0;
    https = https || std::strcmp(*protocol, "https") == 0;
  }
  return http && https;
}

}  // namespace

bool CurlTransport::WinHttpCheckPlatform() {
  if (!impl_->libraryReady) return Fail(ERROR_NOT_SUPPORTED, u"libcurl could not be initialised");
  // Computed on the first call only, since what the linked library supports cannot change.
  static const bool carries = LibraryCarriesHttpAndHttps();
  if (!carries) return Fail(ERROR_NOT_SUPPORTED, u"libcurl lacks HTTP or HTTPS");
  return true;
}

bool CurlTransport::WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                                    URL_COMPONENTS* urlComponents) {
  if (url == nullptr || urlComponents == nullptr || flags != 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Both the full structure and its older 32-bit size are taken; the rest of the call uses only
  // fields present in both.
  if (urlComponents->dwStructSize != sizeof(URL_COMPONENTS) &&
      urlComponents->dwStructSize != URL_COMPONENTS_SIZE_32) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // A length of zero means the URL is zero-terminated.
  const std::u16string_view text = urlLength == 0 ? View(url) : std::u16string_view(url, urlLength);
  const std::optional<CrackedUrl> cracked = Crack(text);
  if (!cracked) {
    // A URL that names http or https but does not crack is invalid; any other scheme counts as
    // unrecognised.
    return Fail(NamesHttpScheme(text) ? ERROR_WINHTTP_INVALID_URL
                                      : ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  URL_COMPONENTS& c = *urlComponents;
  const char16_t* base = text.data();
  // SetPiece runs before "&& ok" each time, so every component is filled or sized even after an
  // earlier one did not fit, and the caller learns every needed length from one failed call.
  bool ok =
      SetPiece(c.lpszScheme, c.dwSchemeLength, base + cracked->schemeStart, cracked->schemeLength);
  ok = SetPiece(c.lpszHostName, c.dwHostNameLength, base + cracked->hostStart,
                cracked->hostLength) &&
       ok;
  ok = SetPiece(c.lpszUserName, c.dwUserNameLength, base + cracked->userStart,
                cracked->userLength) &&
       ok;
  ok = SetPiece(c.lpszPassword, c.dwPasswordLength, base + cracked->passwordStart,
                cracked->passwordLength) &&
       ok;
  ok = SetPiece(c.lpszUrlPath, c.dwUrlPathLength, base + cracked->pathStart, cracked->pathLength) &&
       ok;
  ok = SetPiece(c.lpszExtraInfo, c.dwExtraInfoLength, base + cracked->extraStart,
                cracked->extraLength) &&
       ok;
  // Scheme and port are set whether or not a piece fit.
  c.nScheme = cracked->scheme;
  c.nPort = cracked->port;
  return ok || Fail(ERROR_INSUFFICIENT_BUFFER);
}

HINTERNET CurlTransport::WinHttpOpen(const char16_t* agent, DWORD accessType,
                                     const char16_t* proxyName, const char16_t* proxyBypass,
                                     DWORD flags) {
  if (flags != 0) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);  // synchronous use only
  auto session = std::make_shared<Session>();
  session->agent = WideToMultiByteString(CP_UTF8, View(agent));
  // The default proxy type and no proxy both leave namedProxy false, so neither sends through a
  // proxy.
  switch (accessType) {
    case WINHTTP_ACCESS_TYPE_DEFAULT_PROXY:
    case WINHTTP_ACCESS_TYPE_NO_PROXY:
      break;
    case WINHTTP_ACCESS_TYPE_NAMED_PROXY:
      if (View(proxyName).empty()) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
      session->namedProxy = true;
      session->proxyList = WideToMultiByteString(CP_UTF8, View(proxyName));
      session->bypassList = WideToMultiByteString(CP_UTF8, View(proxyBypass));
      break;
    default:
      return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  }
  return impl_->Add(std::move(session));
}

bool CurlTransport::WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout,
                                       int sendTimeout, int receiveTimeout) {
  // -1 is the lowest value accepted; anything below it fails before any handle is looked at.
  if (std::min({resolveTimeout, connectTimeout, sendTimeout, receiveTimeout}) < -1) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  const Timeouts timeouts{resolveTimeout, connectTimeout, sendTimeout, receiveTimeout};
  // A session's time-outs are read at each send, so they reach later requests that set none of
  // their own.
  if (const auto session = impl_->Find<Session>(handle)) {
    session->timeouts = timeouts;
    return true;
  }
  if (const auto request = impl_->Find<Request>(handle)) {
    // After the send the transfer has its time-outs already, so a request takes new ones only
    // while open.
    if (request->state != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
    request->settings.timeouts = timeouts;
    return true;
  }
  return Fail(impl_->NotFound(handle));
}

HINTERNET CurlTransport::WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                        INTERNET_PORT serverPort, DWORD reserved) {
  const auto owner = impl_->Find<Session>(session);
  if (!owner) return Fail<HINTERNET>(impl_->NotFound(session));
  if (reserved != 0) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  std::u16string_view name = View(serverName);
  // Square brackets are taken off one pair at most: "[::1]" is stored as "::1", and SendRequest
  // puts them back when it builds the URL.
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  // A name that holds ":" can only be an IPv6 literal; anything else must be a plain host name,
  // or it would change the address it is put into.
  const bool literal = name.find(u':') != std::u16string_view::npos;
  for (const char16_t c : name) {
    if (literal ? !IsIpv6LiteralUnit(c) : !IsHostNameUnit(c)) {
      return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
    }
  }
  auto connection = std::make_shared<Connection>();
  connection->session = owner;
  connection->host = WideToMultiByteString(CP_UTF8, name);
  connection->port = serverPort;
  return impl_->Add(std::move(connection));
}

HINTERNET CurlTransport::WinHttpOpenRequest(HINTERNET connect, const char16_t* verb,
                                            const char16_t* objectName, const char16_t* version,
                                            const char16_t* referrer,
                                            const char16_t* const* acceptTypes, DWORD flags) {
  const auto connection = impl_->Find<Connection>(connect);
  if (!connection) return Fail<HINTERNET>(impl_->NotFound(connect));
  if ((flags & ~WINHTTP_FLAG_SECURE) != 0) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  auto request = std::make_shared<Request>();
  RequestSettings& settings = request->settings;
  // A null verb means GET; any verb given must be an HTTP token, so it cannot split the request
  // line.
  const std::u16string_view verbText = verb == nullptr ? u"GET" : View(verb);
  if (!IsToken(verbText)) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  settings.verb = WideToMultiByteString(CP_UTF8, verbText);
  // A null object name requests "/"; the name is escaped only when the URL is built, in
  // SendRequest.
  settings.object = objectName == nullptr ? "/" : WideToMultiByteString(CP_UTF8, View(objectName));
  const std::u16string_view versionText = View(version);
  // An empty or null version, or "HTTP/1.1", means HTTP/1.1; any other text is refused.
  if (versionText == u"HTTP/1.0") {
    settings.http10 = true;
  } else if (!versionText.empty() && versionText != u"HTTP/1.1") {
    return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  }
  settings.secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  const std::u16string_view referrerText = View(referrer);
  for (const char16_t c : referrerText) {
    // Control characters and DEL would end or split the Referer line, so they are refused.
    if (c < 0x20 || c == 0x7F) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
  }
  settings.referrer = WideToMultiByteString(CP_UTF8, referrerText);
  if (acceptTypes != nullptr && acceptTypes[0] != nullptr) {
    std::u16string line = u"Accept: ";
    for (const char16_t* const* type = acceptTypes; *type != nullptr; ++type) {
      if (type != acceptTypes) line += u", ";
      line += View(*type);
    }
    const auto lines = ParseHeaderBlock(line);
    if (!lines) return Fail<HINTERNET>(ERROR_INVALID_PARAMETER);
    // Assigned rather than appended: the request is new, so this line comes before any header
    // added later.
    settings.headerLines = *lines;
  }
  request->connection = connection;
  return impl_->Add(std::move(request));
}

bool CurlTransport::WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme,
                                          const char16_t* userName, const char16_t* password,
                                          void* authParams) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // Only Basic is carried; a null user is refused, while a null password reads as empty.
  if (authScheme != WINHTTP_AUTH_SCHEME_BASIC || authParams != nullptr || userName == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  Credentials credentials{WideToMultiByteString(CP_UTF8, View(userName)),
                          WideToMultiByteString(CP_UTF8, View(password))};
  switch (authTargets) {
    case WINHTTP_AUTH_TARGET_SERVER:
      // A second call for the same target replaces the first credentials.
      target->settings.serverCredentials = std::move(credentials);
      return true;
    case WINHTTP_AUTH_TARGET_PROXY:
      target->settings.proxyCredentials = std::move(credentials);
      return true;
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
}

bool CurlTransport::WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                                     DWORD bufferLength) {
  const auto request = impl_->Find<Request>(handle);
  if (!request) return Fail(impl_->NotFound(handle));
  if (request->state != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // Every accepted option is a DWORD, so the length must be exactly that.
  if (buffer == nullptr || bufferLength != sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD value;
  // Copied out, since the caller's buffer need not be aligned for a DWORD.
  std::memcpy(&value, buffer, sizeof value);
  RequestSettings& settings = request->settings;
  switch (option) {
    case WINHTTP_OPTION_SECURITY_FLAGS: {
      constexpr DWORD kKnown =
          SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
          SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
      // Any bit outside these four fails the whole call, and the flags are replaced, not merged.
      if ((value & ~kKnown) != 0) return Fail(ERROR_INVALID_PARAMETER);
      settings.securityFlags = value;
      return true;
    }
    case WINHTTP_OPTION_DISABLE_FEATURE: {
      constexpr DWORD kKnown =
          WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
      // A zero value is refused. Disabled features only accumulate: no call turns one back on.
      if (value == 0 || (value & ~kKnown) != 0) return Fail(ERROR_INVALID_PARAMETER);
      if (value & WINHTTP_DISABLE_COOKIES) settings.cookiesDisabled = true;
      if (value & WINHTTP_DISABLE_REDIRECTS) settings.redirectsDisabled = true;
      if (value & WINHTTP_DISABLE_KEEP_ALIVE) settings.keepAliveDisabled = true;
      return true;
    }
    case WINHTTP_OPTION_ENABLE_FEATURE:
      if (value != WINHTTP_ENABLE_SSL_REVOCATION) return Fail(ERROR_INVALID_PARAMETER);
      settings.revocationChecking = true;
      return true;
    default:
      return Fail(ERROR_WINHTTP_INVALID_OPTION);
  }
}

bool CurlTransport::WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                             DWORD headersLength, DWORD modifiers) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (modifiers != WINHTTP_ADDREQ_FLAG_ADD) return Fail(ERROR_INVALID_PARAMETER);
  // A null block is a no-op when its length is zero and a failure otherwise.
  if (headers == nullptr) return headersLength == 0 || Fail(ERROR_INVALID_PARAMETER);
  const std::u16string_view block =
      headersLength == kWholeString ? View(headers) : std::u16string_view(headers, headersLength);
  const auto lines = ParseHeaderBlock(block);
  if (!lines) return Fail(ERROR_INVALID_PARAMETER);
  auto& all = target->settings.headerLines;
  // Added after any earlier lines, the Accept line included, and Transfer sends them in this
  // order.
  all.insert(all.end(), lines->begin(), lines->end());
  return true;
}

bool CurlTransport::WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                       DWORD headersLength, const void* optional,
                                       DWORD optionalLength, DWORD totalLength,
                                       std::uintptr_t /*context*/) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state != Request::State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  // The whole body must come with this call, since no later writes exist to supply the rest.
  if (totalLength != optionalLength || (optional == nullptr && optionalLength != 0)) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  // Checked while the state is still kOpen, which WinHttpAddRequestHeaders requires.
  if (headers != nullptr &&
      !WinHttpAddRequestHeaders(request, headers, headersLength, WINHTTP_ADDREQ_FLAG_ADD)) {
    return false;  // with the last error the header call left
  }
  RequestSettings& settings = target->settings;
  // A HEAD response has no body to wait for, and libcurl sends none for HEAD either: a body
  // given with it would be lost, so such a request is refused.
  if (settings.verb == "HEAD" && optionalLength != 0) return Fail(ERROR_INVALID_PARAMETER);
  // Set before anything can fail, so every return below except the last leaves the request
  // refusing new settings and a second send.
  target->state = Request::State::kFailed;

  const Connection& connection = *target->connection;
  const Session& session = *connection.session;
  Transfer::Plan plan;
  // A pointer into the request itself, which outlives the transfer it owns.
  plan.settings = &settings;
  plan.timeouts = settings.timeouts.value_or(session.timeouts);
  plan.agent = session.agent;
  if (optionalLength != 0) plan.body.assign(static_cast<const char*>(optional), optionalLength);
  // A POST with no body still takes the body path, so it goes out with Content-Length: 0.
  plan.sendsBody = optionalLength != 0 || settings.verb == "POST";
  if (session.namedProxy) {
    plan.proxy =
        ChooseProxy(session.proxyList, session.bypassList, settings.secure, connection.host);
  }
  // INTERNET_DEFAULT_PORT turns into 443 or 80 according to the secure flag.
  const INTERNET_PORT port =
      connection.port != INTERNET_DEFAULT_PORT
          ? connection.port
          : (settings.secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  const bool literal = connection.host.find(':') != std::string::npos;
  std::string object = EscapeTarget(settings.object);
  if (object.empty() || object.front() != '/') object.insert(0, "/");
  plan.url = std::string(settings.secure ? "https://" : "http://") +
             (literal ? "[" + connection.host + "]" : connection.host) + ":" +
             std::to_string(port) + object;

  auto transfer = std::make_unique<Transfer>();
  // A transfer that fails to start is freed here, and the request stays without one.
  if (!transfer->Start(std::move(plan))) {
    return Fail(ERROR_WINHTTP_INTERNAL_ERROR, u"libcurl refused the request's settings");
  }
  const bool sent = transfer->Send();
  // Stored before checking the send, so Failure can still be read from it and it is freed with the
  // request.
  target->transfer = std::move(transfer);
  if (!sent) return Fail(target->transfer->Failure());
  target->state = Request::State::kSent;
  return true;
}

bool CurlTransport::WinHttpReceiveResponse(HINTERNET request, void* reserved) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (reserved != nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // A second receive after success does nothing and succeeds.
  if (target->state == Request::State::kReceived) return true;
  if (target->state != Request::State::kSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (!target->transfer->Receive()) {
    target->state = Request::State::kFailed;
    return Fail(target->transfer->Failure());
  }
  target->state = Request::State::kReceived;
  return true;
}

bool CurlTransport::WinHttpQueryDataAvailable(HINTERNET request, DWORD* numberOfBytesAvailable) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state != Request::State::kReceived) {
    return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  }
  std::size_t available = 0;
  if (!target->transfer->Available(available)) return Fail(target->transfer->Failure());
  // The count is capped at the largest DWORD; a null out-pointer still drives the transfer.
  if (numberOfBytesAvailable != nullptr) {
    *numberOfBytesAvailable =
        static_cast<DWORD>(std::min<std::size_t>(available, std::numeric_limits<DWORD>::max()));
  }
  return true;
}

bool CurlTransport::WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                                    DWORD* numberOfBytesRead) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state != Request::State::kReceived) {
    return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  }
  // The count is zeroed before the other checks, so any failure past this point reports zero
  // bytes.
  if (numberOfBytesRead == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  *numberOfBytesRead = 0;
  if (buffer == nullptr && numberOfBytesToRead != 0) return Fail(ERROR_INVALID_PARAMETER);
  std::size_t read = 0;
  const bool ok = target->transfer->Read(static_cast<char*>(buffer), numberOfBytesToRead, read);
  *numberOfBytesRead = static_cast<DWORD>(read);
  return ok || Fail(target->transfer->Failure());
}

bool CurlTransport::WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const char16_t* name,
                                        void* buffer, DWORD* bufferLength, DWORD* /*index*/) {
  const auto target = impl_->Find<Request>(request);
  if (!target) return Fail(impl_->NotFound(request));
  if (target->state != Request::State::kReceived) {
    return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  }
  if (name != nullptr || bufferLength == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  // Only the 64-bit Content-Length and the raw CRLF head are answered; a header name and the index
  // are not used.
  if (infoLevel == (WINHTTP_QUERY_CONTENT_LENGTH | WINHTTP_QUERY_FLAG_NUMBER64)) {
    const std::optional<std::uint64_t> length = DeclaredBodyLength(target->transfer->FinalHead());
    if (!length) return Fail(ERROR_WINHTTP_HEADER_NOT_FOUND);
    if (buffer == nullptr || *bufferLength < sizeof *length) {
      *bufferLength = sizeof *length;
      return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &*length, sizeof *length);
    *bufferLength = sizeof *length;
    return true;
  }
  if (infoLevel != WINHTTP_QUERY_RAW_HEADERS_CRLF) return Fail(ERROR_INVALID_PARAMETER);
  const std::u16string block = DecodeResponseHead(target->transfer->FinalHead());
  // The terminator is counted when checking room but not in the length returned: a head of 10
  // units needs 22 bytes, and 20 is reported on success.
  const std::size_t needed = (block.size() + 1) * sizeof(char16_t);
  if (buffer == nullptr || *bufferLength < needed) {
    *bufferLength = static_cast<DWORD>(needed);
    return Fail(ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, block.c_str(), needed);
  *bufferLength = static_cast<DWORD>(block.size() * sizeof(char16_t));
  return true;
}

// A null handle or one not in the table fails with ERROR_INVALID_HANDLE, whatever its kind.
bool CurlTransport::WinHttpCloseHandle(HINTERNET handle) {
  // The removed object goes at the end of this statement, outside the table's lock, with the
  // transfer it may own.
  return (handle != nullptr && impl_->Remove(handle).has_value()) || Fail(ERROR_INVALID_HANDLE);
}

LastError CurlTransport::GetLastError() {
  // Every failure above comes back here for the thread that made the failing call.
  return curl_backend::ThreadLastError();
}

}  // namespace vantorel::platform
