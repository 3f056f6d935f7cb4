// One libcurl transfer, owned by its request: the easy handle with everything the request set,
// driven through a private multi handle step by step as the WinHttp* calls ask (until the request
// is out, until the final head is in, until some body has arrived), and the body held in a buffer
// of at most about kBodyBufferLimit bytes, the transfer pausing while it is full.
// A Read that finds the buffer empty has the body written straight into its own room instead.
// Part of the libcurl backend: the system's own HTTP interface runs its transfers itself, so a
// Windows build would not use this.
//
// It keeps the final response's head (interim heads and followed redirects left out) and, once
// the transfer has ended, its result and libcurl's message on it (Failure() gives the two as the
// thread's last error, last_error.h): a body broken off is reported by one Read that fails after
// the bytes that arrived have been read. Each call blocks its thread at most as long as the
// step's stall limit, and never past the transfer's deadline: the sum of the four time-outs,
// counted from Start, so that a server sending a little now and then cannot hold a request
// forever (none when a time-out is unlimited). A transfer is driven by one thread at a time;
// each thread keeps one idle multi handle of its own for its next transfer.
#pragma once

#include <curl/curl.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/transport/curl/request_settings.h"
#include "platform/transport/http_transport.h"

namespace vantorel::platform::curl_backend {

struct EasyCleanup {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyHandle = std::unique_ptr<CURL, EasyCleanup>;
using MultiHandle = std::unique_ptr<CURLM, MultiCleanup>;
using Slist = std::unique_ptr<curl_slist, SlistCleanup>;

// A multi handle costs more to make and free than the rest of a small request's own work (its
// socket and connection tables are sized for thousands of transfers), so each thread keeps one
// idle handle for its next transfer. Only a handle that holds no connection is kept: a transfer
// gives its handle back only when its connection was closed, and name lookups are not cached, so
// nothing of one session serves another.
MultiHandle TakeMulti();  // the thread's idle handle, or a new one; null when none can be made
void GiveBackMulti(MultiHandle multi);

// The most body bytes a request holds that have arrived and were not read yet: past it the
// transfer waits for the reader (one network chunk may go over it). libcurl receives in pieces of
// half of it, so that a piece always fits behind what the buffer holds below its half.
inline constexpr std::size_t kBodyBufferLimit = 2 * 1024 * 1024;

class Transfer {
 public:
  struct Plan {
    std::string url;
    std::string body;
    bool sendsBody = false;
    std::optional<std::string> proxy;
    Timeouts timeouts;
    const RequestSettings* settings = nullptr;
    std::string agent;
  };

  Transfer() = default;
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  ~Transfer();

  // Sets the transfer up and hands it to the multi handle; nothing moves before a Drive.
  bool Start(Plan plan);

  // Runs until the request is on the wire, or a response has started, or the transfer ended.
  bool Send();
  // Runs until the final response's head is complete.
  bool Receive();
  // Body: what has arrived; waits for some when nothing has. Fails once the failure of a broken
  // body has been reported by Read.
  bool Available(std::size_t& available);
  bool Read(char* buffer, std::size_t capacity, std::size_t& read);
  const std::string& FinalHead() const { return finalHead_; }
  // Why the step that failed did not get what it waited for, once the transfer has ended (or the
  // step gave up waiting).
  LastError Failure() const;

 private:
  enum class Phase { kSend, kReceive };
  using Clock = std::chrono::steady_clock;

  // The stages of Start (curl_transfer_setup.cc).
  bool AddHeaderLines(const RequestSettings& settings);
  bool SetFixedOptions(const RequestSettings& settings);
  bool SetTlsOptions(const RequestSettings& settings);
  bool SetTimeoutsAndProxy(const Plan& plan);
  bool SetIdentity(const Plan& plan);
  bool SetVerb(Plan& plan);

  static size_t OnHeader(char* data, size_t size, size_t count, void* self);
  static size_t OnBody(char* data, size_t size, size_t count, void* self);
  static int OnPrerequest(void* self, char* primaryIp, char* localIp, int primaryPort,
                          int localPort);

  void HeaderLine(std::string_view line);
  void EndOfHead();
  void PromoteRedirectHead();
  bool RequestSent() const { return requestHeadSent_ && bodyBytesSent_ >= bodySize_; }
  void NoteUpload();
  bool ResponseStarted() const { return inHead_ || finalHeadComplete_ || !redirectHead_.empty(); }
  std::size_t Buffered() const { return buffer_.size() - readOffset_; }
  void Consume(std::size_t count);
  void Resume();
  std::optional<int> StallLimit(Phase phase) const;
  // Ends the transfer as timed out once its deadline has passed; else gives how long a wait may
  // last before it is due (at most `wait`).
  bool DeadlinePassed(Clock::time_point now, Phase phase, int& wait);
  void Drive(const std::function<bool()>& reached, Phase phase);
  void CollectResult();
  // Ends the transfer with `code`; `message` says why when the backend itself ends it (libcurl
  // writes its own reasons into errorBuffer_).
  void Finish(CURLcode code, std::string message = {});
  bool BodyFailed() const { return done_ && result_ != CURLE_OK; }

  // Declared before the handles, so that they outlive the easy handle that points at them.
  Slist headers_;
  Slist proxyHeaders_;
  std::string url_;
  std::string body_;
  std::array<char, CURL_ERROR_SIZE> errorBuffer_{};
  MultiHandle multi_;
  EasyHandle easy_;
  CURLcode result_ = CURLE_OK;
  std::string resultMessage_;  // the backend's own reason for result_, when it has one

  Timeouts timeouts_;
  std::optional<Clock::time_point> deadline_;  // none when a phase has no limit
  long long budgetMs_ = 0;
  std::size_t bodySize_ = 0;
  std::size_t bodyBytesSent_ = 0;
  std::uint64_t progress_ = 0;

  std::string head_;
  int status_ = 0;
  std::string redirectHead_;  // the last redirect response, which libcurl follows
  std::string finalHead_;

  std::string buffer_;  // body bytes that arrived, from readOffset_ on not yet read
  std::size_t readOffset_ = 0;
  // The room of a Read waiting with an empty buffer, which the body is written into directly.
  char* direct_ = nullptr;
  std::size_t directRoom_ = 0;
  std::size_t directFilled_ = 0;

  // The transfer's state, kept together so that the flags pack.
  bool attached_ = false;
  bool multiReusable_ = false;
  bool done_ = false;
  bool followRedirects_ = true;
  bool requestHeadSent_ = false;
  bool inHead_ = false;
  bool headHasLocation_ = false;
  bool finalHeadComplete_ = false;
  bool paused_ = false;
  bool failureReported_ = false;
};

}  // namespace vantorel::platform::curl_backend
