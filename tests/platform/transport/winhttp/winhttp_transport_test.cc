// What only the WinHTTP backend does, beyond the family's contract (which its tests check against
// this backend too): the words its failures leave (the system's message texts, on one line), the
// bound of what a read hands out, the head still there after the request's time ran out, and its
// being the transport in use when no other is installed.
#include <gtest/gtest.h>

#include <string>

#include "platform/transport/http_transport.h"
#include "platform/transport/winhttp/system_request.h"
#include "platform/transport/winhttp/winhttp_transport.h"
#include "tests/platform/transport/transport_test_support.h"
#include "tests/support/loopback_server.h"

namespace vantorel::platform {
namespace {

using transport_test::FailingTransport;
using transport_test::Outcome;
using transport_test::Perform;
using transport_test::To;
using transport_test::Trickle;
using transport_test::Wide;
using winhttp_backend::SystemRequest;

// The WinHTTP backend installed as the transport in use, whatever the default is.
class WinHttpBackend : public testing::Test {
 private:
  ScopedHttpTransport scope_{DefaultWinHttpTransport()};
};

// A code the HTTP interface's table does not hold takes the system's general text, on one line
// without blanks around it.
TEST_F(WinHttpBackend, FailuresLeaveTheSystemsWordsOnOneLine) {
  HttpTransport& transport = CurrentHttpTransport();
  EXPECT_FALSE(transport.WinHttpCloseHandle(nullptr));
  const LastError invalidHandle = transport.GetLastError();
  EXPECT_EQ(invalidHandle.code, ERROR_INVALID_HANDLE);
  EXPECT_EQ(transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr, 1),
            nullptr);
  const LastError invalidParameter = transport.GetLastError();
  EXPECT_EQ(invalidParameter.code, ERROR_INVALID_PARAMETER);
  for (const LastError& error : {invalidHandle, invalidParameter}) {
    EXPECT_FALSE(error.message.empty()) << error.code;
    EXPECT_EQ(error.message.find_first_of(u"\r\n"), std::u16string::npos) << error.code;
    EXPECT_NE(error.message.back(), u' ') << error.code;
    EXPECT_NE(error.message.front(), u' ') << error.code;
  }
  EXPECT_NE(invalidHandle.message, invalidParameter.message);
}

// The body comes through a buffer of the backend's own, so a read hands out at most that much
// however much room the reader gives, and the body still comes whole.
TEST_F(WinHttpBackend, AReadHandsOutAtMostTheBackendsSlice) {
  constexpr std::size_t kSize = std::size_t{1} << 20;
  HttpTransport& transport = CurrentHttpTransport();
  HINTERNET session = transport.WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, u"", nullptr, 0);
  HINTERNET connection = transport.WinHttpConnect(session, u"127.0.0.1", loopback::Origin(), 0);
  const std::u16string object = u"/big/" + Wide(std::to_string(kSize));
  HINTERNET request = transport.WinHttpOpenRequest(connection, u"GET", object.c_str(), nullptr,
                                                   nullptr, nullptr, 0);
  ASSERT_TRUE(transport.WinHttpSendRequest(request, nullptr, 0, nullptr, 0, 0, 0));
  ASSERT_TRUE(transport.WinHttpReceiveResponse(request, nullptr));
  std::string room(kSize, '\0');
  std::size_t total = 0;
  for (int reads = 0; reads < 10000; ++reads) {
    DWORD read = 0;
    ASSERT_TRUE(
        transport.WinHttpReadData(request, room.data(), static_cast<DWORD>(room.size()), &read));
    EXPECT_LE(read, SystemRequest::kSlice);
    if (read == 0) break;
    total += read;
  }
  EXPECT_EQ(total, kSize);
  transport.WinHttpCloseHandle(request);
  transport.WinHttpCloseHandle(connection);
  transport.WinHttpCloseHandle(session);
}

// When the request's time runs out while its body trickles, the backend closes the system's
// handle to stop it; the head that had arrived is still there for the reader, which asks for it
// after the body.
TEST_F(WinHttpBackend, HeadOutlivesTheRequestsTimeRunningOut) {
  const Outcome outcome = Perform(Trickle(u"/tricklebody"));
  ASSERT_TRUE(outcome.received);
  EXPECT_TRUE(outcome.readFailed);
  EXPECT_EQ(outcome.failure.code, ERROR_WINHTTP_TIMEOUT);
  EXPECT_EQ(outcome.head,
            "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\nConnection: close\r\n\r\n");
}

// Without a scope the WinHTTP backend is the transport in use, and it is again once the last
// scope has ended.
TEST(WinHttpDefault, IsTheTransportInUseOutsideAnyScope) {
  EXPECT_EQ(&CurrentHttpTransport(), &DefaultWinHttpTransport());
  {
    FailingTransport installed;
    ScopedHttpTransport scope(installed);
    EXPECT_EQ(&CurrentHttpTransport(), &installed);
  }
  EXPECT_EQ(&CurrentHttpTransport(), &DefaultWinHttpTransport());
}

}  // namespace
}  // namespace vantorel::platform
