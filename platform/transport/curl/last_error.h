// The libcurl backend's last error: one per thread, shared by every CurlTransport as the system
// keeps one per thread for all of its calls, and the way a libcurl result becomes one. Only the
// libcurl backend has it: a Windows build reads the system's own last error instead.
//
// A libcurl result becomes the code the system's HTTP interface gives for the same failure (a name
// that does not resolve, a connection that cannot be made, a failed handshake, a time-out, ...),
// and libcurl's message becomes the words on it, in a form that reads the same each time the same
// failure happens: without the elapsed time libcurl writes into some messages, and without the TLS
// library's name and version in front of that library's own reason. Where libcurl ends its message
// with its general text for the result and the system gave the reason of the failed socket call,
// the system's reason stands in its place, as it says more ("Connection refused" rather than
// "Couldn't connect to server").
//
// Any thread; each thread sees only its own last error.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::curl_backend {

// The calling thread's last error.
const LastError& ThreadLastError();
void SetThreadLastError(LastError error);

// Sets the calling thread's last error and gives the failure value of the call that failed (false,
// or the null handle), so that a failing path reads `return Fail(ERROR_...);`.
template <typename Result = bool>
Result Fail(LastError error) {
  SetThreadLastError(std::move(error));
  return Result{};
}
template <typename Result = bool>
Result Fail(DWORD code, std::u16string message = {}) {
  return Fail<Result>(LastError{code, std::move(message)});
}

// The last error of a transfer that ended with `result`: `message` is libcurl's error buffer (its
// general text for the result stands in when that is empty), `systemError` the error number of
// the failed socket call (0: none).
LastError CurlFailure(CURLcode result, std::string_view message, long systemError);

}  // namespace vantorel::platform::curl_backend
