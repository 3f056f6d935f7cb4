// The system's HTTP interface as the WinHTTP backend drives it: its handles owned and closed once,
// sessions opened for asynchronous use, and one request on them waited for step by step within
// the request's deadline.
//
// Why asynchronous underneath: the system's time-outs bound each wait on the network, not a whole
// request, so a server that sends a byte now and then would hold a blocking call for as long as
// it likes. Each waiting step is therefore issued asynchronously and waited for here, up to the
// request's deadline (the four time-outs added up, from the start of the send); when the deadline
// comes first, the request's system handle is closed, which is how the system cancels what is in
// progress, and the step fails as a time-out. The system may still finish the cancelled step on
// its own thread afterwards, so it only ever touches memory of this object, never the caller's: a
// body goes out from, and comes in through, a buffer here of at most kSlice bytes (the body is
// never held whole), and the object lives until the system reports the handle closed.
//
// Where the system's answer is not the interface's, the difference is made up here: a body that
// ends before the length its head declared fails the read after the bytes that arrived (the
// system reports such an end as the body's end), a step of the body that fails makes the
// availability query report one byte and the read that follows fail, and the final head is kept
// once it has arrived, read as the interface reads it, so that it can still be asked for after
// the deadline closed the system's handle.
//
// Threads: the steps of one request are called by one thread at a time, as the interface says;
// the system reports their ends on threads of its own, which only record them here.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::winhttp_backend {

// A system handle (a session or a connection), closed when its owner ends.
class SystemHandle {
 public:
  SystemHandle() = default;
  explicit SystemHandle(void* handle) : handle_(handle) {}
  ~SystemHandle();
  SystemHandle(const SystemHandle&) = delete;
  SystemHandle& operator=(const SystemHandle&) = delete;

  void* get() const { return handle_; }

 private:
  void* handle_ = nullptr;
};

// A session of the system's, opened for asynchronous use with the backend's listener for the
// steps' ends; null with the thread's last error set when the system refuses it.
void* OpenSystemSession(const char16_t* agent, DWORD accessType, const char16_t* proxyName,
                        const char16_t* proxyBypass);

// The four time-outs in milliseconds, as WinHttpSetTimeouts takes them (the system's own start
// values: no limit on resolving, a minute to connect, half a minute each to send and receive).
struct Timeouts {
  int resolve = 0;
  int connect = 60000;
  int send = 30000;
  int receive = 30000;
};

class SystemRequest {
 public:
  // The most body bytes a step sends or reads at once, so the most held here.
  static constexpr DWORD kSlice = 64 * 1024;

  // A request on the system connection `connection`, with the object name as it goes on the wire,
  // the Host line's value, the server's name and port (the port the scheme's when the connection
  // names none) and the time-outs it starts with (its session's); null with the thread's last
  // error set when the system refuses it.
  static std::shared_ptr<SystemRequest> Open(void* connection, const char16_t* verb,
                                             const std::u16string& wireObject,
                                             const char16_t* version, const char16_t* referrer,
                                             const char16_t* const* acceptTypes, DWORD flags,
                                             const std::u16string& host,
                                             std::u16string_view originHost,
                                             INTERNET_PORT originPort, const Timeouts& timeouts);
  ~SystemRequest();
  SystemRequest(const SystemRequest&) = delete;
  SystemRequest& operator=(const SystemRequest&) = delete;

  enum class State { kOpen, kSent, kReceived, kFailed };
  State state() const { return state_; }
  bool IsHead() const { return headRequest_; }

  // The system's handle, for the calls that do not wait (options, credentials, header lines,
  // time-outs); null once the deadline has closed it.
  void* handle() const { return handle_; }

  // The time-outs the request will be sent with.
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }

  // The interface's waiting steps (http_transport.h), each failing with the thread's last error
  // set. Send takes the body, which it sends in slices; Available and Read work as the interface
  // says a broken body does.
  bool Send(const char* body, DWORD length);
  bool Receive();
  bool Available(DWORD* count);
  bool Read(char* buffer, DWORD size, DWORD* read);

  // The final response's header block as the interface gives it, and the body length it declares;
  // only once the request is received.
  const std::u16string& Head() const { return head_; }
  std::optional<std::uint64_t> DeclaredLength() const { return declared_; }

  // Closes the system's handle, cancelling what is in progress.
  void Close();

  // The system's report of a step's end, of a redirect it is about to follow or of the handle's
  // closing, on its own thread; `handle` is the request's system handle.
  void OnStatus(void* handle, DWORD status, void* information, DWORD length);

 private:
  SystemRequest() = default;

  // What the system has reported since the step was issued. The send's own step goes on after the
  // request is on the wire (the system may wait for the response's head in it), so its being on
  // the wire and its end are told apart.
  struct Progress {
    bool onTheWire = false;  // the request's bytes have gone out
    bool sendEnded = false;  // the send's own step has ended (successfully)
    bool finished = false;   // any other step has ended (successfully)
    bool failed = false;     // a step has failed, with `error`
    DWORD error = 0;
    DWORD count = 0;  // bytes available, read or written
  };

  // Issues a step (`issue` gives false with the system's code when the system refuses it at once)
  // and waits within the deadline until `done` holds for what the system reported, or a failure.
  // Gives the failure, if any.
  template <typename Issue, typename Done>
  std::optional<LastError> Await(Issue issue, Done done);
  // Waits within the deadline until `done` holds, or a failure; gives the failure, if any.
  template <typename Done>
  std::optional<LastError> WaitFor(Done done);
  // The deadline has passed: the system's handle is closed and the step fails as a time-out.
  LastError Expire();
  // Whether the body has ended before the length the head declared.
  bool EndedShort() const;
  // The step of the body that failed: the next read fails with `failure`.
  void HoldFailure(LastError failure);
  // The system is about to follow a redirect to `location`: the next request's header lines are
  // made right for it (no stale body length; for another host or port, no Cookie or Authorization
  // line and a Host line naming it).
  void OnRedirect(void* handle, const char16_t* location);

  void* handle_ = nullptr;
  Timeouts timeouts_;
  State state_ = State::kOpen;
  bool headRequest_ = false;
  // Where the request goes now; changed only by OnRedirect, while the caller waits.
  std::u16string originHost_;
  INTERNET_PORT originPort_ = 0;
  bool sendEnded_ = false;  // the send's own step has ended, so the next may be issued
  std::optional<std::chrono::steady_clock::time_point> deadline_;

  std::u16string head_;
  std::optional<std::uint64_t> declared_;
  bool bodyExpected_ = true;
  std::uint64_t delivered_ = 0;
  bool ended_ = false;
  std::optional<LastError> heldFailure_;

  // What the system's threads share with the caller's. The buffer is only ever changed between
  // steps, never while the system may use it.
  std::mutex mutex_;
  std::condition_variable finished_;
  Progress progress_;
  std::vector<char> buffer_;
  std::shared_ptr<SystemRequest> keepAlive_;  // until the system reports the handle closed
};

}  // namespace vantorel::platform::winhttp_backend
