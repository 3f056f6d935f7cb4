#include "platform/transport/winhttp/system_request.h"

// After the interface: the system's headers define macros named like its constants.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/codepage/ascii.h"
#include "platform/transport/url_cracking.h"
#include "platform/transport/winhttp/last_error.h"
#include "platform/transport/winhttp/request_text.h"

namespace vantorel::platform::winhttp_backend {
namespace {

using Clock = std::chrono::steady_clock;
using url_cracking::Crack;
using url_cracking::CrackedUrl;

// The ends of the steps and the closing of handles, reported to the request they belong to by the
// context value each request carries; sessions and connections carry none.
void CALLBACK OnSystemStatus(::HINTERNET handle, DWORD_PTR context, ::DWORD status,
                             LPVOID information, ::DWORD length) {
  if (context == 0) return;
  reinterpret_cast<SystemRequest*>(context)->OnStatus(handle, status, information, length);
}

// The bytes of the final response's head. The system reads them in the ANSI code page (so that
// one line in UTF-8 and another in code page 936 cannot both come out right) and gives a CR LF
// block; the code page's own conversion back gives the bytes it read.
std::string SystemHead(::HINTERNET request) {
  ::DWORD size = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                        WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
  std::u16string block(size / sizeof(char16_t) + 1, u'\0');
  size = static_cast<::DWORD>(block.size() * sizeof(char16_t));
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF, WINHTTP_HEADER_NAME_BY_INDEX,
                             block.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  block.resize(size / sizeof(char16_t));
  if (block.empty()) return {};
  const int units = static_cast<int>(block.size());
  const auto* wide = reinterpret_cast<LPCWSTR>(block.data());
  const int length = ::WideCharToMultiByte(CP_ACP, 0, wide, units, nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(std::max(length, 0)), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide, units, bytes.data(), length, nullptr, nullptr);
  return bytes;
}

// The system's time-out values: 0 and -1 have no limit.
bool Limited(int milliseconds) {
  return milliseconds > 0;
}

}  // namespace

SystemHandle::~SystemHandle() {
  if (handle_ != nullptr) ::WinHttpCloseHandle(handle_);
}

void* OpenSystemSession(const char16_t* agent, DWORD accessType, const char16_t* proxyName,
                        const char16_t* proxyBypass) {
  ::HINTERNET session = ::WinHttpOpen(reinterpret_cast<LPCWSTR>(agent), accessType,
                                      reinterpret_cast<LPCWSTR>(proxyName),
                                      reinterpret_cast<LPCWSTR>(proxyBypass), WINHTTP_FLAG_ASYNC);
  if (session == nullptr) return Fail<void*>(SystemFailure(::GetLastError()));
  // Handles made from the session report to the same listener.
  const ::DWORD kReports = WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES |
                           WINHTTP_CALLBACK_FLAG_SEND_REQUEST | WINHTTP_CALLBACK_FLAG_REDIRECT;
  if (::WinHttpSetStatusCallback(session, OnSystemStatus, kReports, 0) ==
      WINHTTP_INVALID_STATUS_CALLBACK) {
    const ::DWORD error = ::GetLastError();
    ::WinHttpCloseHandle(session);
    return Fail<void*>(error);
  }
  return session;
}

std::shared_ptr<SystemRequest> SystemRequest::Open(
    void* connection, const char16_t* verb, const std::u16string& wireObject,
    const char16_t* version, const char16_t* referrer, const char16_t* const* acceptTypes,
    DWORD flags, const std::u16string& host, std::u16string_view originHost,
    INTERNET_PORT originPort, const Timeouts& timeouts) {
  // The object name is escaped already, exactly as it goes out.
  ::HINTERNET handle = ::WinHttpOpenRequest(
      connection, reinterpret_cast<LPCWSTR>(verb), reinterpret_cast<LPCWSTR>(wireObject.c_str()),
      reinterpret_cast<LPCWSTR>(version), reinterpret_cast<LPCWSTR>(referrer),
      const_cast<LPCWSTR*>(reinterpret_cast<const LPCWSTR*>(acceptTypes)),
      flags | WINHTTP_FLAG_ESCAPE_DISABLE | WINHTTP_FLAG_ESCAPE_DISABLE_QUERY);
  if (handle == nullptr)
    return Fail<std::shared_ptr<SystemRequest>>(SystemFailure(::GetLastError()));
  std::shared_ptr<SystemRequest> request(new SystemRequest());
  DWORD_PTR context = reinterpret_cast<DWORD_PTR>(request.get());
  // No connection is kept for later requests: the system shares kept connections between
  // sessions, and a session's leftovers must never carry another session's request. Without
  // keep-alive the system also sends no Connection line of its own.
  ::DWORD noKeepAlive = WINHTTP_DISABLE_KEEP_ALIVE;
  // The Host line leads the header lines, as on the wire of every HTTP client; the system would
  // add it after the caller's lines.
  const std::u16string hostLine = u"Host: " + host;
  if (!::WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
      !::WinHttpSetOption(handle, WINHTTP_OPTION_DISABLE_FEATURE, &noKeepAlive,
                          sizeof noKeepAlive) ||
      !::WinHttpAddRequestHeaders(handle, reinterpret_cast<LPCWSTR>(hostLine.c_str()),
                                  static_cast<::DWORD>(hostLine.size()), WINHTTP_ADDREQ_FLAG_ADD)) {
    const ::DWORD error = ::GetLastError();
    ::WinHttpCloseHandle(handle);
    return Fail<std::shared_ptr<SystemRequest>>(error);
  }
  request->handle_ = handle;
  request->timeouts_ = timeouts;
  request->headRequest_ = verb != nullptr && std::u16string_view(verb) == u"HEAD";
  request->originHost_ = originHost;
  request->originPort_ = originPort;
  request->keepAlive_ = request;
  return request;
}

SystemRequest::~SystemRequest() = default;

void SystemRequest::Close() {
  if (handle_ == nullptr) return;
  // The system may report the closing at once, on this thread, and drop keepAlive_: the caller
  // holds the request too.
  ::WinHttpCloseHandle(std::exchange(handle_, nullptr));
}

// Removes every header line of the request with this name ("Name:").
void RemoveHeaderLines(::HINTERNET request, const wchar_t* name) {
  // Each call removes one line; the bound only guards against a system that reports success for
  // a line that is not there.
  for (int line = 0; line < 64; ++line) {
    if (!::WinHttpAddRequestHeaders(request, name, static_cast<::DWORD>(-1),
                                    WINHTTP_ADDREQ_FLAG_REPLACE)) {
      return;
    }
  }
}

void SystemRequest::OnRedirect(void* handle, const char16_t* location) {
  const std::u16string_view target(location);
  const std::optional<CrackedUrl> next = Crack(target);
  if (!next) return;  // the system refuses to follow it
  const std::u16string_view host = target.substr(next->hostStart, next->hostLength);
  const bool sameOrigin =
      next->port == originPort_ && EqualsIgnoringAsciiCase<char16_t>(host, originHost_);
  // The body's length goes with the body: a redirect that keeps it makes the system add the line
  // again, one that turns the request into a GET would otherwise announce a body it never sends.
  RemoveHeaderLines(handle, L"Content-Length:");
  if (sameOrigin) return;
  // Cookie and Authorization lines, the caller's and the credentials', are for the host they were
  // given for; the Host line names the next one.
  RemoveHeaderLines(handle, L"Cookie:");
  RemoveHeaderLines(handle, L"Authorization:");
  std::u16string hostLine = u"Host: ";
  hostLine += target.substr(next->hostStart - (target[next->hostStart - 1] == u'[' ? 1 : 0),
                            next->hostLength + (target[next->hostStart - 1] == u'[' ? 2 : 0));
  const INTERNET_PORT schemePort = next->scheme == INTERNET_SCHEME_HTTPS
                                       ? INTERNET_DEFAULT_HTTPS_PORT
                                       : INTERNET_DEFAULT_HTTP_PORT;
  if (next->port != schemePort) {
    const std::string digits = std::to_string(next->port);
    hostLine += u':';
    hostLine.append(digits.begin(), digits.end());
  }
  ::WinHttpAddRequestHeaders(handle, reinterpret_cast<LPCWSTR>(hostLine.c_str()),
                             static_cast<::DWORD>(hostLine.size()),
                             WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
  originHost_.assign(host);
  originPort_ = next->port;
}

void SystemRequest::OnStatus(void* handle, DWORD status, void* information, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_REDIRECT) {
    OnRedirect(handle, static_cast<const char16_t*>(information));
    return;
  }
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
    std::shared_ptr<SystemRequest> last;
    {
      std::lock_guard lock(mutex_);
      last = std::move(keepAlive_);
    }
    // `last` may be the final owner: the request ends with it, as the last thing done here.
    return;
  }
  {
    std::lock_guard lock(mutex_);
    Progress& p = progress_;
    switch (status) {
      case WINHTTP_CALLBACK_STATUS_REQUEST_SENT:
        p.onTheWire = true;
        break;
      case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
        p.onTheWire = true;
        p.sendEnded = true;
        break;
      case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        p.finished = true;
        break;
      case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
      case WINHTTP_CALLBACK_STATUS_WRITE_COMPLETE:
        p.finished = true;
        p.count = *static_cast<const ::DWORD*>(information);
        break;
      case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        p.finished = true;
        p.count = length;
        break;
      case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        p.failed = true;
        p.error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
        break;
      default:
        return;  // news on the way, not the end of a step
    }
  }
  finished_.notify_all();
}

template <typename Done>
std::optional<LastError> SystemRequest::WaitFor(Done done) {
  std::unique_lock lock(mutex_);
  const auto ended = [&] { return progress_.failed || done(progress_); };
  if (deadline_) {
    if (!finished_.wait_until(lock, *deadline_, ended)) {
      lock.unlock();
      return Expire();
    }
  } else {
    finished_.wait(lock, ended);
  }
  if (progress_.failed) return SystemFailure(progress_.error);
  return std::nullopt;
}

template <typename Issue, typename Done>
std::optional<LastError> SystemRequest::Await(Issue issue, Done done) {
  if (handle_ == nullptr) return SystemError(ERROR_WINHTTP_TIMEOUT);  // closed at the deadline
  if (deadline_ && Clock::now() >= *deadline_) return Expire();
  {
    std::lock_guard lock(mutex_);
    const bool onTheWire = progress_.onTheWire;
    const bool sendEnded = progress_.sendEnded;
    progress_ = Progress{};
    progress_.onTheWire = onTheWire;
    progress_.sendEnded = sendEnded;
  }
  ::DWORD refused = 0;
  if (!issue(refused)) return SystemFailure(refused);
  return WaitFor(done);
}

LastError SystemRequest::Expire() {
  Close();
  return SystemError(ERROR_WINHTTP_TIMEOUT);
}

bool SystemRequest::Send(const char* body, DWORD length) {
  if (state_ != State::kOpen) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  state_ = State::kFailed;
  const Timeouts& t = timeouts_;
  if (Limited(t.resolve) && Limited(t.connect) && Limited(t.send) && Limited(t.receive)) {
    const auto total =
        std::chrono::milliseconds(std::int64_t{t.resolve} + t.connect + t.send + t.receive);
    deadline_ = Clock::now() + total;
  }
  // The receive time-out bounds the wait for the head as well as each wait for the body.
  ::DWORD headWait = Limited(t.receive) ? static_cast<::DWORD>(t.receive) : 0xFFFFFFFF;
  ::WinHttpSetOption(handle_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headWait, sizeof headWait);

  // A body that fits one slice goes with the request, so that a redirect which keeps the body can
  // send it again; a longer one follows slice by slice, each within the deadline. The send is done
  // once the request is on the wire: what the system does after that in the same step (it may
  // wait for the response's head there) is the receive's to wait for.
  const DWORD first = std::min(length, kSlice);
  const bool whole = first == length;
  buffer_.assign(body, body + first);
  const auto context = reinterpret_cast<DWORD_PTR>(this);
  auto failure = Await(
      [&](::DWORD& refused) {
        const bool issued =
            ::WinHttpSendRequest(handle_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                 first != 0 ? buffer_.data() : nullptr, first, length, context);
        if (!issued) refused = ::GetLastError();
        return issued;
      },
      [whole](const Progress& p) { return whole ? p.onTheWire : p.sendEnded; });
  for (DWORD sent = first; !failure && sent < length;) {
    const DWORD slice = std::min(length - sent, kSlice);
    buffer_.assign(body + sent, body + sent + slice);
    DWORD written = 0;
    failure = Await(
        [&](::DWORD& refused) {
          const bool issued = ::WinHttpWriteData(handle_, buffer_.data(), slice, nullptr);
          if (!issued) refused = ::GetLastError();
          return issued;
        },
        [&written](const Progress& p) {
          written = p.count;
          return p.finished;
        });
    sent += written;
    if (!failure && written == 0) failure = SystemError(ERROR_WINHTTP_CONNECTION_ERROR);
  }
  if (failure) return Fail(std::move(*failure));
  state_ = State::kSent;
  return true;
}

bool SystemRequest::Receive() {
  if (state_ == State::kReceived) return true;
  if (state_ != State::kSent) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  state_ = State::kFailed;
  // The send's own step ends first; a failure in it after the request went out (no head, a
  // broken connection) is the receive's.
  auto failure = WaitFor([](const Progress& p) { return p.sendEnded; });
  if (!failure) {
    failure = Await(
        [&](::DWORD& refused) {
          const bool issued = ::WinHttpReceiveResponse(handle_, nullptr);
          if (!issued) refused = ::GetLastError();
          return issued;
        },
        [](const Progress& p) { return p.finished; });
  }
  if (failure) return Fail(std::move(*failure));
  head_ = DecodeHeadBlock(SystemHead(handle_));
  declared_ = DeclaredBodyLength(head_);
  const int status = StatusCode(head_);
  bodyExpected_ = !headRequest_ && status >= 200 && status != 204 && status != 304;
  state_ = State::kReceived;
  return true;
}

bool SystemRequest::EndedShort() const {
  return bodyExpected_ && declared_ && delivered_ < *declared_;
}

void SystemRequest::HoldFailure(LastError failure) {
  heldFailure_ = std::move(failure);
}

bool SystemRequest::Available(DWORD* count) {
  if (state_ != State::kReceived) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  DWORD available = 0;
  if (!heldFailure_ && !ended_) {
    if (auto failure = Await(
            [&](::DWORD& refused) {
              const bool issued = ::WinHttpQueryDataAvailable(handle_, nullptr);
              if (!issued) refused = ::GetLastError();
              return issued;
            },
            [&available](const Progress& p) {
              available = p.count;
              return p.finished;
            })) {
      HoldFailure(std::move(*failure));
    } else if (available == 0) {
      if (EndedShort()) {
        HoldFailure(SystemError(ERROR_WINHTTP_CONNECTION_ERROR));
      } else {
        ended_ = true;
      }
    }
  }
  // A failure waits for the read that follows: one byte is reported for it to come to.
  if (heldFailure_) available = 1;
  if (count != nullptr) *count = available;
  return true;
}

bool SystemRequest::Read(char* buffer, DWORD size, DWORD* read) {
  *read = 0;
  if (state_ != State::kReceived) return Fail(ERROR_WINHTTP_INCORRECT_HANDLE_STATE);
  if (heldFailure_) return Fail(*heldFailure_);
  if (ended_ || size == 0) return true;
  const DWORD wanted = std::min(size, kSlice);
  if (buffer_.size() < kSlice) buffer_.resize(kSlice);
  DWORD got = 0;
  if (auto failure = Await(
          [&](::DWORD& refused) {
            const bool issued = ::WinHttpReadData(handle_, buffer_.data(), wanted, nullptr);
            if (!issued) refused = ::GetLastError();
            return issued;
          },
          [&got](const Progress& p) {
            got = p.count;
            return p.finished;
          })) {
    HoldFailure(*failure);
    return Fail(std::move(*failure));
  }
  got = std::min(got, wanted);
  if (got == 0) {
    if (EndedShort()) {
      HoldFailure(SystemError(ERROR_WINHTTP_CONNECTION_ERROR));
      return Fail(*heldFailure_);
    }
    ended_ = true;
    return true;
  }
  std::memcpy(buffer, buffer_.data(), got);
  delivered_ += got;
  *read = got;
  return true;
}

}  // namespace vantorel::platform::winhttp_backend
