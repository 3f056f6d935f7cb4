#include "platform/transport/curl/curl_transfer.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/codepage/ascii.h"
#include "platform/transport/curl/header_block.h"
#include "platform/transport/curl/last_error.h"

namespace vantorel::platform::curl_backend {
namespace {

MultiHandle& IdleMulti() {
  thread_local MultiHandle idle;
  return idle;
}

}  // namespace

MultiHandle TakeMulti() {
  MultiHandle multi = std::move(IdleMulti());
  if (!multi) multi.reset(curl_multi_init());
  return multi;
}

void GiveBackMulti(MultiHandle multi) {
  MultiHandle& idle = IdleMulti();
  if (!idle) idle = std::move(multi);
}

Transfer::~Transfer() {
  Finish(CURLE_ABORTED_BY_CALLBACK);
  if (multiReusable_) GiveBackMulti(std::move(multi_));
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const size_t length = size * count;
  ++transfer->progress_;
  transfer->HeaderLine(std::string_view(data, length));
  return length;
}

void Transfer::HeaderLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (finalHeadComplete_) return;  // trailers after a chunked body
  if (line.starts_with("HTTP/")) {
    inHead_ = true;
    head_.assign(line);
    head_ += "\r\n";
    headHasLocation_ = false;
    status_ = 0;
    const std::size_t blank = line.find(' ');
    if (blank != std::string_view::npos) {
      for (std::size_t i = blank + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
        status_ = status_ * 10 + (line[i] - '0');
        if (status_ > 999) break;
      }
    }
    return;
  }
  if (!inHead_) return;
  if (line.empty()) {
    EndOfHead();
    return;
  }
  head_ += line;
  head_ += "\r\n";
  if (EqualsIgnoringAsciiCase<char>(line.substr(0, 9), "location:") &&
      !TrimBlanks(line.substr(9)).empty()) {
    headHasLocation_ = true;
  }
}

// A complete head is interim (1xx other than 101), a redirect that libcurl goes on to follow
// (it follows every 3xx with a non-empty Location while following is on), or the final one.
void Transfer::EndOfHead() {
  inHead_ = false;
  head_ += "\r\n";
  if (status_ >= 100 && status_ < 200 && status_ != 101) return;
  if (followRedirects_ && status_ >= 300 && status_ < 400 && headHasLocation_) {
    redirectHead_ = std::move(head_);
    return;
  }
  finalHead_ = std::move(head_);
  finalHeadComplete_ = true;
}

// libcurl did not follow the last redirect after all (it refused the address, or chose not to):
// that response is the final one.
void Transfer::PromoteRedirectHead() {
  finalHead_ = std::move(redirectHead_);
  redirectHead_.clear();
  finalHeadComplete_ = true;
}

size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* transfer = static_cast<Transfer*>(self);
  const size_t length = size * count;
  ++transfer->progress_;
  if (!transfer->finalHeadComplete_) {
    if (transfer->redirectHead_.empty()) return length;  // no response to give it to
    transfer->PromoteRedirectHead();
  }
  if (transfer->direct_ != nullptr) {
    // A reader's own room is waiting and the buffer is empty: the bytes go straight there. A
    // piece that no longer fits behind what the room already holds waits, held back by libcurl,
    // for the next read's room; only a piece larger than a whole room is split, its rest going
    // into the buffer behind it, whatever the buffer's fill.
    if (length > transfer->directRoom_ && transfer->directFilled_ > 0) {
      transfer->paused_ = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    const std::size_t direct = std::min(length, transfer->directRoom_);
    std::memcpy(transfer->direct_ + transfer->directFilled_, data, direct);
    transfer->directFilled_ += direct;
    transfer->directRoom_ -= direct;
    transfer->buffer_.append(data + direct, length - direct);
    return length;
  }
  const std::size_t buffered = transfer->Buffered();
  if (buffered > 0 && buffered + length > kBodyBufferLimit) {
    transfer->paused_ = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  transfer->buffer_.append(data, length);
  return length;
}

// libcurl asks just before a request goes out on a connection that is ready for it: after
// connecting, after any tunnel through a proxy (whose CONNECT is not the request) and after the
// TLS handshake. The request head is written in the same step.
int Transfer::OnPrerequest(void* self, char*, char*, int, int) {
  auto* transfer = static_cast<Transfer*>(self);
  ++transfer->progress_;
  transfer->requestHeadSent_ = true;
  return CURL_PREREQFUNC_OK;
}

// Body bytes on their way out count as progress, so that a slow upload is not taken for a stall.
void Transfer::NoteUpload() {
  curl_off_t uploaded = 0;
  if (curl_easy_getinfo(easy_.get(), CURLINFO_SIZE_UPLOAD_T, &uploaded) != CURLE_OK) return;
  const auto sent = static_cast<std::size_t>(std::max<curl_off_t>(uploaded, 0));
  if (sent == bodyBytesSent_) return;
  bodyBytesSent_ = sent;
  ++progress_;
}

void Transfer::Consume(std::size_t count) {
  readOffset_ += count;
  if (readOffset_ == buffer_.size()) {
    buffer_.clear();
    readOffset_ = 0;
  } else if (readOffset_ >= kBodyBufferLimit / 2) {
    buffer_.erase(0, readOffset_);
    readOffset_ = 0;
  }
}

void Transfer::Resume() {
  if (!paused_ || done_) return;
  paused_ = false;
  // libcurl may hand over what it held back right here, through OnBody.
  if (curl_easy_pause(easy_.get(), CURLPAUSE_CONT) != CURLE_OK) {
    Finish(CURLE_RECV_ERROR, "The transfer could not be resumed");
  }
}

// The stall limit of a phase: sending counts from the moment the request starts going out (until
// then libcurl's connect limit applies), receiving from the start.
std::optional<int> Transfer::StallLimit(Phase phase) const {
  if (phase == Phase::kSend) return requestHeadSent_ ? Limit(timeouts_.send) : std::nullopt;
  return Limit(timeouts_.receive);
}

// A stall limit alone would let a server that sends a byte now and then keep the request going
// for as long as it likes; the deadline bounds the whole of it.
bool Transfer::DeadlinePassed(Clock::time_point now, Phase phase, int& wait) {
  if (!deadline_) return false;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline_ - now).count();
  if (left <= 0) {
    Finish(CURLE_OPERATION_TIMEDOUT,
           (phase == Phase::kSend ? "Request not sent within " : "Response not complete within ") +
               std::to_string(budgetMs_) + " ms of the request's start");
    return true;
  }
  wait = static_cast<int>(std::min<long long>(wait, left));
  return false;
}

void Transfer::Drive(const std::function<bool()>& reached, Phase phase) {
  constexpr int kPollSliceMs = 1000;
  Clock::time_point lastProgress = Clock::now();
  std::uint64_t seen = progress_;
  while (!done_ && !reached()) {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
      Finish(CURLE_FAILED_INIT, "libcurl could not drive the transfer");
      break;
    }
    if (phase == Phase::kSend) NoteUpload();
    CollectResult();
    if (done_ || reached()) break;
    const Clock::time_point now = Clock::now();
    if (progress_ != seen) {
      seen = progress_;
      lastProgress = now;
    }
    int wait = kPollSliceMs;
    if (const std::optional<int> limit = StallLimit(phase)) {
      const auto idle =
          std::chrono::duration_cast<std::chrono::milliseconds>(now - lastProgress).count();
      if (idle >= *limit) {
        Finish(CURLE_OPERATION_TIMEDOUT,
               (phase == Phase::kSend ? "Nothing sent for " : "Nothing received for ") +
                   std::to_string(*limit) + " ms");
        break;
      }
      wait = static_cast<int>(std::min<long long>(wait, *limit - idle));
    }
    if (DeadlinePassed(now, phase, wait)) break;
    if (curl_multi_poll(multi_.get(), nullptr, 0, wait, nullptr) != CURLM_OK) {
      Finish(CURLE_FAILED_INIT, "libcurl could not wait for the transfer");
      break;
    }
  }
}

void Transfer::CollectResult() {
  int queued = 0;
  while (CURLMsg* message = curl_multi_info_read(multi_.get(), &queued)) {
    if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) {
      const CURLcode code = message->data.result;
      Finish(code);
    }
  }
}

void Transfer::Finish(CURLcode code, std::string message) {
  if (done_) return;
  done_ = true;
  result_ = code;
  resultMessage_ = std::move(message);
  if (attached_) {
    // A connection the transfer leaves open (a finished one kept alive, or one still in use,
    // which removing closes) is asked for while the handle is attached: afterwards libcurl no
    // longer looks in the multi handle's cache and reports none. Either way the multi handle is
    // not given back.
    curl_socket_t open = CURL_SOCKET_BAD;
    const bool closed = curl_easy_getinfo(easy_.get(), CURLINFO_ACTIVESOCKET, &open) == CURLE_OK &&
                        open == CURL_SOCKET_BAD;
    multiReusable_ = curl_multi_remove_handle(multi_.get(), easy_.get()) == CURLM_OK && closed;
    attached_ = false;
  }
}

LastError Transfer::Failure() const {
  // A transfer that ended well without what the step waited for was closed early by the server:
  // libcurl reports a reply cut inside its head as a complete transfer.
  if (done_ && result_ == CURLE_OK) {
    return LastError{ERROR_WINHTTP_INVALID_SERVER_RESPONSE,
                     u"The connection closed before the response was complete"};
  }
  long systemError = 0;
  if (easy_ && curl_easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &systemError) != CURLE_OK) {
    systemError = 0;
  }
  return CurlFailure(result_, resultMessage_.empty() ? errorBuffer_.data() : resultMessage_,
                     systemError);
}

bool Transfer::Send() {
  const auto reached = [this] { return RequestSent() || ResponseStarted(); };
  Drive(reached, Phase::kSend);
  return reached();
}

bool Transfer::Receive() {
  Drive([this] { return finalHeadComplete_; }, Phase::kReceive);
  if (finalHeadComplete_) return true;
  if (done_ && !redirectHead_.empty() &&
      (result_ == CURLE_OK || result_ == CURLE_UNSUPPORTED_PROTOCOL)) {
    // A redirect refused by protocol (https to http): its response stands, its body was dropped.
    PromoteRedirectHead();
    result_ = CURLE_OK;
    return true;
  }
  return false;
}

bool Transfer::Available(std::size_t& available) {
  if (Buffered() == 0 && !done_) {
    Resume();
    Drive([this] { return Buffered() > 0; }, Phase::kReceive);
  }
  if (Buffered() > 0) {
    available = Buffered();
    return true;
  }
  if (!BodyFailed()) {
    available = 0;
    return true;
  }
  if (failureReported_) return false;
  available = 1;  // the rest of the body is due; the read that follows reports its loss
  return true;
}

bool Transfer::Read(char* buffer, std::size_t capacity, std::size_t& read) {
  read = 0;
  if (capacity == 0) return true;
  if (Buffered() == 0 && !done_) {
    // Nothing has arrived that was not read: what arrives now is written by libcurl straight into
    // the reader's room, with no copy in between, until a round of the transfer has brought some.
    direct_ = buffer;
    directRoom_ = capacity;
    directFilled_ = 0;
    Resume();
    Drive([this] { return directFilled_ > 0; }, Phase::kReceive);
    read = directFilled_;
    direct_ = nullptr;
    directRoom_ = 0;
    directFilled_ = 0;
    if (read > 0) return true;
  }
  if (Buffered() > 0) {
    read = std::min(capacity, Buffered());
    std::memcpy(buffer, buffer_.data() + readOffset_, read);
    Consume(read);
    if (Buffered() < kBodyBufferLimit / 2) Resume();
    return true;
  }
  if (!BodyFailed()) return true;
  failureReported_ = true;
  return false;
}

}  // namespace vantorel::platform::curl_backend
