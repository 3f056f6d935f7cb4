// The WinHTTP backend's last error: one per thread, shared by every WinHttpTransport as the system
// keeps one per thread for all of its calls, and the words on a code, from the system's own texts.
//
// The system's calls leave their code as the thread's last error, and many of them clear it when
// they succeed; the interface promises that a success leaves the last error as it was, and a
// request's waiting steps finish on the system's threads. So the backend keeps its own: a failing
// call reads the code the system gave (right after the system call, or from the system's report of
// a step that finished elsewhere) and stores it here with its words, and GetLastError reads it
// back. The words are the system's message text for the code: the HTTP interface's own table
// (its module's messages) for its codes, the system's general table for the others, on one line.
//
// Any thread; each thread sees only its own last error.
#pragma once

#include <string>
#include <utility>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::winhttp_backend {

// The calling thread's last error.
const LastError& ThreadLastError();
void SetThreadLastError(LastError error);

// The failure with `code`, with the system's words on it (empty when it has none).
LastError SystemError(DWORD code);

// The failure a system call or step reported with `code`, in the interface's codes: the system's
// socket codes that can reach a caller (a time-out, a connection reset or refused) become the HTTP
// interface's codes for them, and the secure channel's failures the failed secure connection the
// interface names; a failure without a code is an internal error. The words are the system's on
// the code it gave, where it has some.
LastError SystemFailure(DWORD code);

// Sets the calling thread's last error and gives the failure value of the call that failed (false,
// or the null handle), so that a failing path reads `return Fail(ERROR_...);`.
template <typename Result = bool>
Result Fail(LastError error) {
  SetThreadLastError(std::move(error));
  return Result{};
}
template <typename Result = bool>
Result Fail(DWORD code) {
  return Fail<Result>(SystemError(code));
}

}  // namespace vantorel::platform::winhttp_backend
