// The shared request driver and text conversion of the transport tests.
#include "tests/platform/transport/transport_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "platform/codepage/code_page.h"
#include "tests/support/loopback_server.h"

namespace vantorel::platform::transport_test {
namespace {

using Clock = std::chrono::steady_clock;

// The raw header block through the size query and the real one.
std::string RawHeaders(HttpTransport& transport, HINTERNET request) {
  // A size query passes no buffer, so it can only report through `size` the bytes the block needs;
  // that is why this first call is expected to fail.
  DWORD size = 0;
  DWORD index = 0;
  if (transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                    WINHTTP_HEADER_NAME_BY_INDEX, nullptr, &size, &index)) {
    ADD_FAILURE() << "a size query must fail";
  }
  // The byte count includes a terminating null: a size of 130 bytes gives 65 units, 64 for the
  // text and one for the null.
  std::u16string block(size / sizeof(char16_t), u'\0');
  // The index is set back so that the real query starts from the same place as the size query.
  index = 0;
  if (!transport.WinHttpQueryHeaders(request, WINHTTP_QUERY_RAW_HEADERS_CRLF,
                                     WINHTTP_HEADER_NAME_BY_INDEX, block.data(), &size, &index)) {
    return "<query failed>";
  }
  // The real query reports the bytes written without the null, one unit less than the buffer: 128
  // bytes for the 65-unit buffer above.
  EXPECT_EQ(size, (block.size() - 1) * sizeof(char16_t));
  block.resize(size / sizeof(char16_t));
  return Narrow(block);
}

}  // namespace

std::u16string Wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  const auto length = static_cast<std::int64_t>(utf8.size());
  // UTF-8 never takes fewer bytes than UTF-16 takes code units for the same text, so one unit per
  // byte is room enough; the string is then cut to the units written.
  std::u16string wide(static_cast<std::size_t>(utf8.size()), u'\0');
  const std::int64_t written =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), length, wide.data(), length);
  wide.resize(static_cast<std::size_t>(written));
  return wide;
}

std::string Narrow(std::u16string_view wide) {
  if (wide.empty()) return {};
  const auto length = static_cast<std::int64_t>(wide.size());
  // A UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair of two units becomes
  // four, so three bytes per unit always suffice: "ab" gets 6.
  std::string bytes(wide.size() * 3, '\0');
  const std::int64_t written = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, bytes.data(),
                                                   static_cast<std::int64_t>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(written));
  return bytes;
}

Outcome Perform(const Call& call) {
  HttpTransport& transport = CurrentHttpTransport();
  Outcome outcome;
  const auto start = Clock::now();
  // Each step goes on after a failed expectation, so under a failing transport the null handles
  // are passed down the chain rather than stopping it.
  HINTERNET session = transport.WinHttpOpen(
      nullptr, call.proxy.empty() ? WINHTTP_ACCESS_TYPE_NO_PROXY : WINHTTP_ACCESS_TYPE_NAMED_PROXY,
      call.proxy.c_str(), call.proxyBypass.empty() ? nullptr : call.proxyBypass.c_str(), 0);
  EXPECT_NE(session, nullptr);
  // All four timeouts take the same value, so each phase of the request gets the full limit of its
  // own.
  EXPECT_TRUE(transport.WinHttpSetTimeouts(session, call.timeoutMs, call.timeoutMs, call.timeoutMs,
                                           call.timeoutMs));
  HINTERNET connection = transport.WinHttpConnect(session, call.host.c_str(), call.port, 0);
  EXPECT_NE(connection, nullptr);
  HINTERNET request =
      transport.WinHttpOpenRequest(connection, call.verb.c_str(), call.object.c_str(), nullptr,
                                   nullptr, nullptr, call.secure ? WINHTTP_FLAG_SECURE : 0);
  EXPECT_NE(request, nullptr);
  if (call.serverCredentials) {
    EXPECT_TRUE(transport.WinHttpSetCredentials(
        request, WINHTTP_AUTH_TARGET_SERVER, WINHTTP_AUTH_SCHEME_BASIC,
        call.serverCredentials->first.c_str(), call.serverCredentials->second.c_str(), nullptr));
  }
  if (call.proxyCredentials) {
    EXPECT_TRUE(transport.WinHttpSetCredentials(
        request, WINHTTP_AUTH_TARGET_PROXY, WINHTTP_AUTH_SCHEME_BASIC,
        call.proxyCredentials->first.c_str(), call.proxyCredentials->second.c_str(), nullptr));
  }
  for (const auto& [option, value] : call.options) {
    EXPECT_TRUE(transport.WinHttpSetOption(request, option, &value, sizeof value));
  }
  if (call.headers) {
    EXPECT_TRUE(transport.WinHttpAddRequestHeaders(request, call.headers->c_str(),
                                                   static_cast<DWORD>(call.headers->size()),
                                                   WINHTTP_ADDREQ_FLAG_ADD));
  }
  // The whole body goes with the send, given both as the optional data and as the total length; an
  // empty body passes no pointer.
  outcome.sent = transport.WinHttpSendRequest(
      request, nullptr, 0, call.body.empty() ? nullptr : call.body.data(),
      static_cast<DWORD>(call.body.size()), static_cast<DWORD>(call.body.size()), 0);
  if (outcome.sent) outcome.received = transport.WinHttpReceiveResponse(request, nullptr);
  // When the send failed, the receive is skipped, so the error read here is the send's; otherwise
  // it is the receive's.
  if (!outcome.received) outcome.failure = transport.GetLastError();
  if (outcome.received) {
    for (;;) {
      DWORD available = 0;
      // A failed query and zero bytes available both end the loop without setting readFailed; only
      // a failed read sets it.
      if (!transport.WinHttpQueryDataAvailable(request, &available) || available < 1) break;
      outcome.largestAvailable = std::max<std::size_t>(outcome.largestAvailable, available);
      std::string chunk(available, '\0');
      DWORD read = 0;
      if (!transport.WinHttpReadData(request, chunk.data(), available, &read)) {
        outcome.readFailed = true;
        outcome.failure = transport.GetLastError();
        break;
      }
      // Only the bytes actually read are kept, and they can be fewer than the query said were
      // available.
      outcome.body.append(chunk, 0, read);
    }
    outcome.head = RawHeaders(transport, request);
  }
  // The time covers every step up to the header query, but not the closing of the handles.
  outcome.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  // The handles close in the reverse order of their opening, request first and session last.
  transport.WinHttpCloseHandle(request);
  transport.WinHttpCloseHandle(connection);
  transport.WinHttpCloseHandle(session);
  return outcome;
}

Call To(INTERNET_PORT port, std::u16string object, bool secure) {
  Call call;
  call.port = port;
  call.object = std::move(object);
  call.secure = secure;
  if (secure) call.options.emplace_back(WINHTTP_OPTION_SECURITY_FLAGS, kIgnoreCertificateErrors);
  return call;
}

Call Trickle(const char16_t* object) {
  Call call = To(loopback::Origin(), object);
  call.timeoutMs = 1000;
  // The other two routes keep the default GET with no body.
  if (std::u16string_view(object) == u"/trickleread") {
    call.verb = u"POST";
    // 16 × 1024 × 1024 = 16,777,216 bytes of 'u'.
    call.body.assign(std::size_t{16} * 1024 * 1024, 'u');
  }
  return call;
}

}  // namespace vantorel::platform::transport_test
