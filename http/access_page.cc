#include "http/access_page.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "http/failure_detail.h"
#include "http/page_charset.h"
#include "http/request_headers.h"
#include "http/response_headers.h"
#include "platform/transport/http_transport.h"
#include "platform/window/pending_events.h"
#include "text/code_page_conversion.h"
#include "text/regex_object.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk
using platform::DWORD;
using platform::HINTERNET;
using platform::HttpTransport;

constexpr std::array<const char16_t*, 8> kVerbs = {u"GET",     u"POST",   u"HEAD",  u"PUT",
                                                   u"OPTIONS", u"DELETE", u"TRACE", u"CONNECT"};

constexpr std::int64_t kDefaultTimeoutMilliseconds = 30000;
constexpr DWORD kIgnoredCertificateErrors = platform::SECURITY_FLAG_IGNORE_UNKNOWN_CA |
                                            platform::SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
                                            platform::SECURITY_FLAG_IGNORE_CERT_CN_INVALID |
                                            platform::SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;

// A text as the transport takes strings: UTF-16 from code page 936, NUL-terminated.
std::u16string Wide(const Text& text) {
  const Bytes bytes = AnsiToWide(text, /*dropTerminator=*/true);
  std::u16string wide(static_cast<std::size_t>(bytes.Size() / 2), u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return wide;
}

// A piece of a cracked address as a text, converted back without a terminator.
Text NarrowPiece(const char16_t* piece, DWORD length) {
  if (piece == nullptr || length == 0) return Text();
  Bytes bytes;
  std::uint8_t* out = bytes.Extend(std::int64_t{length} * 2);
  for (DWORD i = 0; i < length; ++i) {
    *out++ = static_cast<std::uint8_t>(piece[i] & 0xFF);
    *out++ = static_cast<std::uint8_t>(piece[i] >> 8);
  }
  return WideToAnsi(bytes);
}

// One call's handles and what it has reached. The handles close request, connection, session,
// whichever way the call ends.
class PageRequest {
 public:
  explicit PageRequest(HttpTransport& transport) : transport_(transport) {}
  ~PageRequest() { CloseHandles(); }
  PageRequest(const PageRequest&) = delete;
  PageRequest& operator=(const PageRequest&) = delete;

  HttpTransport& transport() { return transport_; }
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;

  // Counts the stages after which the finishing steps let pending events run: platform check,
  // address, session, time-outs, connection, request, headers, send, response.
  void Passed() { ++stagesPassed_; }
  int stagesPassed() const { return stagesPassed_; }

  void CloseHandles() {
    for (HINTERNET* handle : {&request, &connection, &session}) {
      if (*handle != nullptr) transport_.WinHttpCloseHandle(*handle);
      *handle = nullptr;
    }
  }

 private:
  HttpTransport& transport_;
  int stagesPassed_ = 0;
};

void Write(Text* variable, const Text& value) {
  if (variable != nullptr) *variable = value;
}

bool SetDwordOption(HttpTransport& transport, HINTERNET request, DWORD option, DWORD value) {
  return transport.WinHttpSetOption(request, option, &value, sizeof value);
}

// A failure text, with the cause the transport left for the step that just failed.
void WriteFailure(HttpTransport& transport, const AccessPageParameters& p, const Text& text) {
  Write(p.statusText, text);
  if (p.failureDetail != nullptr) *p.failureDetail = FailureDetail(transport.GetLastError());
}

// A failure the call finds itself, before or instead of a transport step: the transport's last
// error belongs to another call and says nothing about it, so the cause is the call's own.
void WriteOwnFailure(const AccessPageParameters& p, const Text& text, const Text& detail) {
  Write(p.statusText, text);
  Write(p.failureDetail, detail);
}

// The causes of the two failures the call finds itself, worded as the transport's are: a phrase,
// then the particulars.
Text BodyPastLimitDetail(std::int64_t limit) {
  return JoinTexts("正文超过上限（the body passed the limit of "_gbk, std::to_string(limit),
                   " bytes）"_gbk);
}
Text RequestBodyTooLongDetail(std::int64_t size) {
  return JoinTexts("请求正文过长（the request body of "_gbk, std::to_string(size),
                   " bytes is longer than the "_gbk,
                   std::to_string(std::numeric_limits<DWORD>::max()),
                   " bytes a request can send）"_gbk);
}

// A body that passes this size is a large one: the read loop asks once for the length the response
// declares, so that the body gets its room in one step rather than growing, and being copied, as
// it arrives, and from then on reads into that room in slices of kInPlaceSlice, each as large as
// the transport can fill, instead of chunk by chunk as the transport reports data available. A
// slice is small enough to stay in the cache while it is zero-filled, written and searched.
constexpr std::int64_t kLargeBodyFrom = std::int64_t{1} << 20;
constexpr std::int64_t kInPlaceSlice = std::int64_t{1} << 20;

struct ReadOutcome {
  std::string body;         // the raw body, NUL bytes included
  std::size_t nulFree = 0;  // how much of its start is known to hold no NUL
  bool failed = false;      // the 713 text has been written
};

// The body length the response declares, when it declares one the body is delimited by.
std::optional<std::uint64_t> DeclaredBodyLength(HttpTransport& transport, HINTERNET request) {
  std::uint64_t length = 0;
  DWORD size = sizeof length;
  DWORD index = 0;
  if (!transport.WinHttpQueryHeaders(
          request, platform::WINHTTP_QUERY_CONTENT_LENGTH | platform::WINHTTP_QUERY_FLAG_NUMBER64,
          platform::WINHTTP_HEADER_NAME_BY_INDEX, &length, &size, &index) ||
      size != sizeof length) {
    return std::nullopt;
  }
  return length;
}

// The body, read chunk by chunk as the transport reports it available, keeping at most
// maxBodyBytes; a large body in slices as large as the transport can fill. A failing read ends
// the loop with the bytes read so far and the 713 text; so does more body reported once the limit
// is reached, without reading it. A failing availability query ends the loop silently.
ReadOutcome ReadBody(HttpTransport& transport, HINTERNET request, const AccessPageParameters& p) {
  const std::int64_t limit = std::max<std::int64_t>(p.maxBodyBytes, 0);
  ReadOutcome outcome;
  std::string& body = outcome.body;
  // The body's bytes are those before `filled`; the string may run on past them, zero-filled,
  // ready for the next read, so that room a short read left is not filled again.
  std::size_t filled = 0;
  bool large = false;
  while (true) {
    const auto before = static_cast<std::int64_t>(filled);
    const std::int64_t room = limit - before;
    // The declared length is only a size to reserve, within the limit: a server that sends less
    // or more is read as it sends, and the room a short body leaves is given back when the body
    // becomes the page text.
    if (!large && before >= kLargeBodyFrom) {
      large = true;
      const std::optional<std::uint64_t> declared = DeclaredBodyLength(transport, request);
      if (declared && *declared > static_cast<std::uint64_t>(before)) {
        body.reserve(static_cast<std::size_t>(
            std::min<std::uint64_t>(*declared, static_cast<std::uint64_t>(limit))));
      }
    }
    // A large body is read into the room it has until a read hands out nothing. Once the limit or
    // the end of that room is reached, the availability query finds out whether more follows, so
    // that a body as long as it declared is never given more room.
    const auto spare = static_cast<std::int64_t>(body.capacity() - filled);
    const bool inPlace = large && room >= 1 && spare > 0;
    DWORD available = 0;
    if (!inPlace) {
      if (!transport.WinHttpQueryDataAvailable(request, &available) || available < 1) break;
      if (room < 1) {
        WriteOwnFailure(p, "713 读取数据失败!"_gbk, BodyPastLimitDetail(limit));
        outcome.failed = true;
        break;
      }
    }
    // Each chunk is read straight into the end of the body, which grows geometrically where no
    // room was reserved, so a large body is read in linear time. A chunk that would pass the
    // limit is read only up to it; the next round finds out whether anything follows.
    const auto wanted = static_cast<DWORD>(
        std::min<std::int64_t>(inPlace ? std::min(kInPlaceSlice, spare) : available, room));
    if (body.size() < filled + wanted) body.resize(filled + wanted);
    DWORD read = 0;
    const bool ok = transport.WinHttpReadData(request, body.data() + filled, wanted, &read);
    filled += ok ? std::min(read, wanted) : 0;
    // The page text ends at the first NUL: it is looked for in each chunk while the chunk is still
    // in the cache, not in the whole body afterwards.
    if (outcome.nulFree == static_cast<std::size_t>(before)) {
      const void* nul = std::memchr(body.data() + before, '\0', filled - before);
      outcome.nulFree = nul == nullptr
                            ? filled
                            : static_cast<std::size_t>(static_cast<const char*>(nul) - body.data());
    }
    if (!ok) {
      WriteFailure(transport, p, "713 读取数据失败!"_gbk);
      outcome.failed = true;
      break;
    }
    // A read that hands out nothing marks the end of the body.
    if (read == 0) break;
  }
  body.resize(filled);
  return outcome;
}

// The final response's raw header block, or nothing when the transport cannot give it.
std::optional<Text> QueryHeaderBlock(HttpTransport& transport, HINTERNET request) {
  DWORD length = 0;
  DWORD index = 0;
  // The size query fails by design; only the length it reports is used.
  transport.WinHttpQueryHeaders(request, platform::WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                platform::WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &length, &index);
  Bytes buffer;
  std::uint8_t* data = buffer.Extend(length);
  std::fill_n(data, length, std::uint8_t{0});
  index = 0;
  if (!transport.WinHttpQueryHeaders(request, platform::WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                     platform::WINHTTP_HEADER_NAME_BY_INDEX, data, &length,
                                     &index)) {
    return std::nullopt;
  }
  return WideToAnsi(buffer);
}

// What SendRequest comes to: whether the response has arrived and, when the request ended early,
// whether the finishing steps (pending events) run or the call returns at once.
struct Outcome {
  bool responseReceived = false;
  bool finish = true;
};

// The steps of the request, one transport call (or a few of one kind) each, in the order
// SendRequest takes them. Each says whether the request goes on; one that fails has written the
// status text. The cause is read before anything else reaches the transport: closing the handles
// is a call of its own.

// Ends a step that the transport failed, with the cause it left for the step.
bool StepFailed(HttpTransport& transport, const AccessPageParameters& p, const Text& text) {
  WriteFailure(transport, p, text);
  return false;
}

bool CheckPlatform(PageRequest& call, const AccessPageParameters& p) {
  if (!call.transport().WinHttpCheckPlatform()) {
    return StepFailed(call.transport(), p, "700 当前系统不支持WinHttp服务!"_gbk);
  }
  return true;
}

// What the later steps take from the cracked address.
struct Address {
  bool secure = false;
  std::u16string host;
  platform::INTERNET_PORT port = 0;
  std::u16string objectName;
};

// The address cracked into scheme, host, port and object name; nothing when it cannot be.
std::optional<Address> CrackAddress(PageRequest& call, const AccessPageParameters& p) {
  HttpTransport& transport = call.transport();
  const std::u16string url = Wide(p.url);
  platform::URL_COMPONENTS parts{};
  parts.dwStructSize = platform::URL_COMPONENTS_SIZE_32;
  parts.dwSchemeLength = static_cast<DWORD>(-1);
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!transport.WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    WriteFailure(transport, p, "701 解析URL地址失败!"_gbk);
    return std::nullopt;
  }
  Address address;
  address.secure = parts.nScheme == platform::INTERNET_SCHEME_HTTPS;
  address.host = Wide(NarrowPiece(parts.lpszHostName, parts.dwHostNameLength));
  address.port = parts.nPort;
  // The path with the query after it; an address without a path asks for "/", its query kept.
  std::u16string& objectName = address.objectName;
  objectName.assign(parts.lpszUrlPath == nullptr ? u"" : parts.lpszUrlPath,
                    parts.lpszUrlPath == nullptr ? 0 : parts.dwUrlPathLength);
  if (objectName.empty()) objectName.push_back(u'/');
  if (parts.lpszExtraInfo != nullptr)
    objectName.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  return address;
}

// The session, straight or through the named proxy. A plain request keeps a named proxy to HTTP
// traffic through the proxy list's "http=" form.
bool OpenSession(PageRequest& call, const AccessPageParameters& p, bool secure) {
  const bool viaProxy = !p.proxy.Empty();
  const std::u16string proxyName =
      !viaProxy ? std::u16string() : Wide(secure ? p.proxy : JoinTexts("http=", p.proxy));
  call.session = call.transport().WinHttpOpen(
      nullptr,
      viaProxy ? platform::WINHTTP_ACCESS_TYPE_NAMED_PROXY : platform::WINHTTP_ACCESS_TYPE_NO_PROXY,
      proxyName.c_str(), nullptr, 0);
  if (call.session == nullptr) {
    return StepFailed(call.transport(), p, "702 创建WinHttp会话失败!"_gbk);
  }
  return true;
}

// The four time-outs of the session, all the caller's, or the default when it gives none.
bool SetTimeouts(PageRequest& call, const AccessPageParameters& p) {
  // Seconds become milliseconds without overflowing: a huge time-out is as long as can be said.
  const std::int64_t timeout = p.timeoutSeconds > 0
                                   ? std::min<std::int64_t>(std::int64_t{p.timeoutSeconds} * 1000,
                                                            std::numeric_limits<int>::max())
                                   : kDefaultTimeoutMilliseconds;
  const int milliseconds = static_cast<int>(timeout);
  if (!call.transport().WinHttpSetTimeouts(call.session, milliseconds, milliseconds, milliseconds,
                                           milliseconds)) {
    return StepFailed(call.transport(), p, "705 设置超时时间失败!"_gbk);
  }
  return true;
}

bool ConnectToHost(PageRequest& call, const AccessPageParameters& p, const Address& address) {
  call.connection =
      call.transport().WinHttpConnect(call.session, address.host.c_str(), address.port, 0);
  if (call.connection == nullptr) {
    return StepFailed(call.transport(), p, "703 创建WinHttp连接失败!"_gbk);
  }
  return true;
}

// The request for the object with the caller's verb, GET for a verb index out of range.
bool OpenRequest(PageRequest& call, const AccessPageParameters& p, const Address& address) {
  const char16_t* verb = p.method >= 0 && p.method < static_cast<std::int32_t>(kVerbs.size())
                             ? kVerbs[p.method]
                             : kVerbs[0];
  call.request = call.transport().WinHttpOpenRequest(
      call.connection, verb, address.objectName.c_str(), nullptr, nullptr, nullptr,
      address.secure ? platform::WINHTTP_FLAG_SECURE : 0);
  if (call.request == nullptr) {
    return StepFailed(call.transport(), p, "704 创建WinHttp请求失败!"_gbk);
  }
  return true;
}

// Basic credentials for the server, then for the proxy, each where both name and secret are given.
bool SetCredentials(PageRequest& call, const AccessPageParameters& p) {
  HttpTransport& transport = call.transport();
  const auto setCredentials = [&](DWORD target, const Text& user, const Text& secret) {
    if (user.Empty() || secret.Empty()) return true;
    return transport.WinHttpSetCredentials(call.request, target,
                                           platform::WINHTTP_AUTH_SCHEME_BASIC, Wide(user).c_str(),
                                           Wide(secret).c_str(), nullptr);
  };
  if (!setCredentials(platform::WINHTTP_AUTH_TARGET_SERVER, p.userName, p.password) ||
      !setCredentials(platform::WINHTTP_AUTH_TARGET_PROXY, p.proxyUser, p.proxyPassword)) {
    return StepFailed(transport, p, "707 设置代理凭证失败!"_gbk);
  }
  return true;
}

// The request's options: certificate errors ignored, the transport's cookie handling, and
// redirects switched off when the caller asks for that.
bool SetRequestOptions(PageRequest& call, const AccessPageParameters& p,
                       const Text& submittedCookies) {
  HttpTransport& transport = call.transport();
  if (!SetDwordOption(transport, call.request, platform::WINHTTP_OPTION_SECURITY_FLAGS,
                      kIgnoredCertificateErrors)) {
    return StepFailed(transport, p, "忽略错误/证书错误  失败！"_gbk);
  }
  // Without submitted cookies the transport's own cookie handling is switched off; with them it
  // stays on and certificate revocation checking is switched on instead.
  const bool cookieOption =
      submittedCookies.Empty()
          ? SetDwordOption(transport, call.request, platform::WINHTTP_OPTION_DISABLE_FEATURE,
                           platform::WINHTTP_DISABLE_COOKIES)
          : SetDwordOption(transport, call.request, platform::WINHTTP_OPTION_ENABLE_FEATURE,
                           platform::WINHTTP_ENABLE_SSL_REVOCATION);
  if (!cookieOption) return StepFailed(transport, p, "708 禁止自动设置Cookies失败!"_gbk);
  if (p.noRedirect &&
      !SetDwordOption(transport, call.request, platform::WINHTTP_OPTION_DISABLE_FEATURE,
                      platform::WINHTTP_DISABLE_REDIRECTS)) {
    return StepFailed(transport, p, "709 重定向设置失败!"_gbk);
  }
  return true;
}

// The header block: the caller's lines, the default ones and the submitted cookies.
bool AddHeaders(PageRequest& call, const AccessPageParameters& p, const Text& submittedCookies) {
  const std::u16string headers = Wide(AssembleRequestHeaders(
      p.extraHeaders, p.method, submittedCookies, p.addDefaultHeaders, p.normalizeNames));
  if (!call.transport().WinHttpAddRequestHeaders(call.request, headers.c_str(),
                                                 static_cast<DWORD>(headers.size()),
                                                 platform::WINHTTP_ADDREQ_FLAG_ADD)) {
    return StepFailed(call.transport(), p, "710 设置协议头失败!"_gbk);
  }
  return true;
}

// The request sent with its body: the post bytes, or else the post text.
bool SendWithBody(PageRequest& call, const AccessPageParameters& p) {
  Bytes textBody;
  const Bytes& body = p.postBytes.Empty() ? (textBody = TextToBytes(p.postText)) : p.postBytes;
  // The transport takes the body's length as a DWORD: a longer body would go out as its length
  // cut to 32 bits, the rest silently lost, so it is not sent at all.
  if (body.Size() > std::int64_t{std::numeric_limits<DWORD>::max()}) {
    WriteOwnFailure(p, "711 发送请求失败!"_gbk, RequestBodyTooLongDetail(body.Size()));
    return false;
  }
  const auto length = static_cast<DWORD>(body.Size());
  if (!call.transport().WinHttpSendRequest(
          call.request, nullptr, 0, body.Empty() ? nullptr : body.Data(), length, length, 0)) {
    return StepFailed(call.transport(), p, "711 发送请求失败!"_gbk);
  }
  return true;
}

bool ReceiveResponse(PageRequest& call, const AccessPageParameters& p) {
  if (!call.transport().WinHttpReceiveResponse(call.request, nullptr)) {
    return StepFailed(call.transport(), p, "712 服务器未响应!"_gbk);
  }
  return true;
}

// The steps in their order, counting the stages passed. A request that cannot be given its
// credentials or options ends at once: its handles closed, no finishing steps.
Outcome SendRequest(PageRequest& call, const AccessPageParameters& p,
                    const Text& submittedCookies) {
  constexpr Outcome kEndedEarly{false, true};
  if (!CheckPlatform(call, p)) return kEndedEarly;
  call.Passed();
  const std::optional<Address> address = CrackAddress(call, p);
  if (!address) return kEndedEarly;
  call.Passed();
  if (!OpenSession(call, p, address->secure)) return kEndedEarly;
  call.Passed();
  if (!SetTimeouts(call, p)) return kEndedEarly;
  call.Passed();
  if (!ConnectToHost(call, p, *address)) return kEndedEarly;
  call.Passed();
  if (!OpenRequest(call, p, *address)) return kEndedEarly;
  call.Passed();
  if (!SetCredentials(call, p) || !SetRequestOptions(call, p, submittedCookies)) {
    call.CloseHandles();
    return Outcome{false, false};
  }
  if (!AddHeaders(call, p, submittedCookies)) return kEndedEarly;
  call.Passed();
  if (!SendWithBody(call, p)) return kEndedEarly;
  call.Passed();
  if (!ReceiveResponse(call, p)) return kEndedEarly;
  call.Passed();
  return Outcome{true, true};
}

}  // namespace

Text AccessPage(const AccessPageParameters& p) {
  // The charset search's expression object lives for the whole call, whatever path it takes.
  RegexObject regex;
  PageRequest call(platform::CurrentHttpTransport());
  Text submittedCookies = p.submittedCookies != nullptr ? *p.submittedCookies : Text();

  const Outcome outcome = SendRequest(call, p, submittedCookies);
  if (!outcome.finish) return Text();

  Text pageText;
  if (outcome.responseReceived) {
    ReadOutcome read = ReadBody(call.transport(), call.request, p);
    std::string& body = read.body;
    if (const std::optional<Text> block = QueryHeaderBlock(call.transport(), call.request)) {
      Write(p.responseHeaders, *block);
      ResponseHeaderResults results =
          DigestResponseHeaders(*block, p.returnedCookies != nullptr ? *p.returnedCookies : Text(),
                                p.mergeReturnedCookies, submittedCookies);
      // A body cut short keeps the 713 text: the status line alone would report it as whole.
      if (!read.failed) Write(p.statusText, results.statusText);
      if (results.redirectLocation) Write(p.redirectLocation, *results.redirectLocation);
      Write(p.returnedCookies, results.returnedCookies);
      Write(p.submittedCookies, submittedCookies);
      // The raw body is copied only for a caller who asks for it; the page text takes the body's
      // own storage where it can.
      if (p.responseBytes != nullptr) *p.responseBytes = Bytes::FromView(body);
      pageText = DecodePageText(std::move(body), regex, read.nulFree);
    }
  }

  for (int stage = 0; stage < call.stagesPassed(); ++stage) platform::ProcessPendingEvents();
  call.CloseHandles();
  return pageText;
}

}  // namespace vantorel
