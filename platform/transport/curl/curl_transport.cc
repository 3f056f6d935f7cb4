#include "platform/transport/curl/curl_transport.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "platform/codepage/ascii.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"
#include "platform/transport/curl/header_block.h"
#include "platform/transport/curl/proxy_list.h"
#include "platform/transport/curl/url_cracking.h"

namespace vantorel::platform {
namespace {

using curl_backend::ChooseProxy;
using curl_backend::Crack;
using curl_backend::CrackedUrl;
using curl_backend::DecodeResponseHead;
using curl_backend::IsHostNameUnit;
using curl_backend::IsIpv6LiteralUnit;
using curl_backend::IsToken;
using curl_backend::ParseHeaderBlock;
using curl_backend::SetPiece;
using curl_backend::TrimBlanks;

constexpr DWORD kWholeString = static_cast<DWORD>(-1);

// ---------------------------------------------------------------------------------------------
// Text helpers.

std::size_t Utf16Length(const char16_t* text) {
  std::size_t length = 0;
  while (text[length] != u'\0') ++length;
  return length;
}

std::u16string_view View(const char16_t* text) {
  return text == nullptr ? std::u16string_view() : std::u16string_view(text, Utf16Length(text));
}

// A request target as HTTP can carry it: blanks, control bytes and non-ASCII bytes (the UTF-8 of
// non-ASCII characters) become %XX; everything else, "%" included, stays as it is.
std::string EscapeTarget(std::string_view utf8) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string escaped;
  escaped.reserve(utf8.size());
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F) {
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
// Handle objects.

struct Timeouts {
  int resolve = 0;  // 0 or -1: no limit
  int connect = 60000;
  int send = 30000;
  int receive = 30000;
};

std::optional<int> Limit(int milliseconds) {
  if (milliseconds <= 0) return std::nullopt;
  return milliseconds;
}

struct Session {
  std::string agent;
  bool namedProxy = false;
  std::string proxyList;
  std::string bypassList;
  Timeouts timeouts;
};

struct Connection {
  std::shared_ptr<Session> session;
  std::string host;  // UTF-8, an IPv6 literal without brackets
  INTERNET_PORT port = 0;
};

struct Credentials {
  std::string user;
  std::string password;
};

struct RequestSettings {
  std::string verb;
  std::string object;  // UTF-8, not yet escaped
  bool secure = false;
  bool http10 = false;
  std::string referrer;
  std::vector<std::string> headerLines;  // UTF-8, as typed
  std::optional<Timeouts> timeouts;
  std::optional<Credentials> serverCredentials;
  std::optional<Credentials> proxyCredentials;
  DWORD securityFlags = 0;
  bool cookiesDisabled = false;
  bool redirectsDisabled = false;
  bool keepAliveDisabled = false;
  bool revocationChecking = false;
};

// ---------------------------------------------------------------------------------------------
// One libcurl transfer, owned by its request.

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
MultiHandle& IdleMulti() {
  thread_local MultiHandle idle;
  return idle;
}

MultiHandle TakeMulti() {
  MultiHandle multi = std::move(IdleMulti());
  if (!multi) multi.reset(curl_multi_init());
  return multi;
}

void GiveBackMulti(MultiHandle multi) {
  MultiHandle& idle = IdleMulti();
  if (!idle) idle = std::move(multi);
}

bool Append(Slist& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) return false;  // the old list is untouched and still owned
  (void)list.release();
  list.reset(head);
  return true;
}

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
  ~Transfer() {
    Finish(CURLE_ABORTED_BY_CALLBACK);
    if (multiReusable_) GiveBackMulti(std::move(multi_));
  }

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

 private:
  enum class Phase { kSend, kReceive };
  using Clock = std::chrono::steady_clock;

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
  void Drive(const std::function<bool()>& reached, Phase phase);
  void CollectResult();
  void Finish(CURLcode code);
  bool BodyFailed() const { return done_ && result_ != CURLE_OK; }

  // Declared before the handles, so that they outlive the easy handle that points at them.
  Slist headers_;
  Slist proxyHeaders_;
  std::string url_;
  std::string body_;
  MultiHandle multi_;
  EasyHandle easy_;
  CURLcode result_ = CURLE_OK;

  Timeouts timeouts_;
  std::size_t bodySize_ = 0;
  std::size_t bodyBytesSent_ = 0;
  std::uint64_t progress_ = 0;

  std::string head_;
  int status_ = 0;
  std::string redirectHead_;  // the last redirect response, which libcurl follows
  std::string finalHead_;

  std::string buffer_;  // body bytes that arrived, from readOffset_ on not yet read
  std::size_t readOffset_ = 0;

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

template <typename Value>
bool Set(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

bool Transfer::Start(Plan plan) {
  const RequestSettings& settings = *plan.settings;
  multi_ = TakeMulti();
  easy_.reset(curl_easy_init());
  if (!multi_ || !easy_) return false;
  CURL* easy = easy_.get();
  timeouts_ = plan.timeouts;
  followRedirects_ = !settings.redirectsDisabled;
  bodySize_ = plan.body.size();
  url_ = plan.url;

  // The caller's lines first, in order; then empty entries, which libcurl never sends, to switch
  // off its own lines of those names. A caller's line with an empty value is written
  // "Name;", libcurl's way of sending "Name:" with nothing after it.
  for (const std::string& line : settings.headerLines) {
    const std::size_t colon = line.find(':');
    const std::string_view value = TrimBlanks(std::string_view(line).substr(colon + 1));
    if (!Append(headers_, value.empty() ? line.substr(0, colon) + ";" : line)) return false;
  }
  for (const char* removed : {"Accept:", "Expect:", "Content-Type:"}) {
    if (!Append(headers_, removed)) return false;
  }
  // Lines for a proxy (the request through it, or the one that opens a tunnel) are a list apart.
  if (!Append(proxyHeaders_, "Proxy-Connection:")) return false;

  // A large receive buffer takes a large body in a few thousand reads rather than tens of
  // thousands; half the body buffer's limit, so that one piece always fits beside what waits.
  bool ok = Set(easy, CURLOPT_URL, url_.c_str()) &&
            Set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
            Set(easy, CURLOPT_REDIR_PROTOCOLS_STR, settings.secure ? "https" : "http,https") &&
            Set(easy, CURLOPT_NOSIGNAL, 1L) && Set(easy, CURLOPT_PATH_AS_IS, 1L) &&
            Set(easy, CURLOPT_HTTP_VERSION,
                settings.http10 ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                                : static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
            Set(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)) &&
            Set(easy, CURLOPT_HTTPHEADER, headers_.get()) &&
            Set(easy, CURLOPT_PROXYHEADER, proxyHeaders_.get()) &&
            Set(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) &&
            Set(easy, CURLOPT_HTTP_TRANSFER_DECODING, 1L) &&
            Set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && Set(easy, CURLOPT_NOPROXY, "") &&
            Set(easy, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L) &&
            Set(easy, CURLOPT_MAXREDIRS, 10L) &&
            Set(easy, CURLOPT_BUFFERSIZE, static_cast<long>(CurlTransport::kBodyBufferLimit / 2)) &&
            Set(easy, CURLOPT_SSL_VERIFYPEER,
                (settings.securityFlags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) ? 0L : 1L) &&
            Set(easy, CURLOPT_SSL_VERIFYHOST,
                (settings.securityFlags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) ? 0L : 2L) &&
            Set(easy, CURLOPT_SSL_OPTIONS,
                settings.revocationChecking ? 0L : static_cast<long>(CURLSSLOPT_NO_REVOKE)) &&
            Set(easy, CURLOPT_FORBID_REUSE, settings.keepAliveDisabled ? 1L : 0L) &&
            Set(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader) &&
            Set(easy, CURLOPT_HEADERDATA, static_cast<void*>(this)) &&
            Set(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody) &&
            Set(easy, CURLOPT_WRITEDATA, static_cast<void*>(this)) &&
            Set(easy, CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest) &&
            Set(easy, CURLOPT_PREREQDATA, static_cast<void*>(this)) &&
            Set(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L);
  if (!ok) return false;

  // Resolving and connecting are one phase in libcurl: it gets the larger limit of the two.
  const std::optional<int> resolve = Limit(timeouts_.resolve);
  const std::optional<int> connect = Limit(timeouts_.connect);
  const long connectLimit =
      (resolve && connect) ? static_cast<long>(std::max(*resolve, *connect)) : long{INT_MAX};
  ok = Set(easy, CURLOPT_CONNECTTIMEOUT_MS, connectLimit) &&
       Set(easy, CURLOPT_PROXY, plan.proxy ? ("http://" + *plan.proxy).c_str() : "");
  if (!ok) return false;
  if (!settings.cookiesDisabled && !Set(easy, CURLOPT_COOKIEFILE, "")) return false;
  if (!plan.agent.empty() && !Set(easy, CURLOPT_USERAGENT, plan.agent.c_str())) return false;
  if (!settings.referrer.empty() && !Set(easy, CURLOPT_REFERER, settings.referrer.c_str())) {
    return false;
  }
  if (const auto& c = settings.serverCredentials) {
    ok = Set(easy, CURLOPT_USERNAME, c->user.c_str()) &&
         Set(easy, CURLOPT_PASSWORD, c->password.c_str()) &&
         Set(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!ok) return false;
  }
  if (const auto& c = settings.proxyCredentials) {
    ok = Set(easy, CURLOPT_PROXYUSERNAME, c->user.c_str()) &&
         Set(easy, CURLOPT_PROXYPASSWORD, c->password.c_str()) &&
         Set(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!ok) return false;
  }

  // The verb: libcurl's own modes where it has one, so that a redirect changes the method the
  // way HTTP says (a POST answered by 301, 302 or 303 goes on as a GET); a custom verb otherwise.
  // libcurl sends the body from body_, with Content-Length.
  const std::string& verb = settings.verb;
  if (plan.sendsBody) {
    body_ = std::move(plan.body);
    ok = Set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())) &&
         Set(easy, CURLOPT_POSTFIELDS, body_.c_str());
    if (ok && verb != "POST") ok = Set(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  } else if (verb == "GET") {
    ok = Set(easy, CURLOPT_HTTPGET, 1L);
  } else if (verb == "HEAD") {
    ok = Set(easy, CURLOPT_NOBODY, 1L);
  } else {
    ok = Set(easy, CURLOPT_HTTPGET, 1L) && Set(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  if (!ok) return false;

  if (curl_multi_add_handle(multi_.get(), easy) != CURLM_OK) return false;
  attached_ = true;
  return true;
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
  const std::size_t buffered = transfer->Buffered();
  if (buffered > 0 && buffered + length > CurlTransport::kBodyBufferLimit) {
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
  } else if (readOffset_ >= CurlTransport::kBodyBufferLimit / 2) {
    buffer_.erase(0, readOffset_);
    readOffset_ = 0;
  }
}

void Transfer::Resume() {
  if (!paused_ || done_) return;
  paused_ = false;
  // libcurl may hand over what it held back right here, through OnBody.
  if (curl_easy_pause(easy_.get(), CURLPAUSE_CONT) != CURLE_OK) Finish(CURLE_RECV_ERROR);
}

// The stall limit of a phase: sending counts from the moment the request starts going out (until
// then libcurl's connect limit applies), receiving from the start.
std::optional<int> Transfer::StallLimit(Phase phase) const {
  if (phase == Phase::kSend) return requestHeadSent_ ? Limit(timeouts_.send) : std::nullopt;
  return Limit(timeouts_.receive);
}

void Transfer::Drive(const std::function<bool()>& reached, Phase phase) {
  constexpr int kPollSliceMs = 1000;
  Clock::time_point lastProgress = Clock::now();
  std::uint64_t seen = progress_;
  while (!done_ && !reached()) {
    int running = 0;
    if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
      Finish(CURLE_FAILED_INIT);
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
        Finish(CURLE_OPERATION_TIMEDOUT);
        break;
      }
      wait = static_cast<int>(std::min<long long>(wait, *limit - idle));
    }
    if (curl_multi_poll(multi_.get(), nullptr, 0, wait, nullptr) != CURLM_OK) {
      Finish(CURLE_FAILED_INIT);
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

void Transfer::Finish(CURLcode code) {
  if (done_) return;
  done_ = true;
  result_ = code;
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
    Resume();
    Drive([this] { return Buffered() > 0; }, Phase::kReceive);
  }
  if (Buffered() > 0) {
    read = std::min(capacity, Buffered());
    std::memcpy(buffer, buffer_.data() + readOffset_, read);
    Consume(read);
    if (Buffered() < CurlTransport::kBodyBufferLimit / 2) Resume();
    return true;
  }
  if (!BodyFailed()) return true;
  failureReported_ = true;
  return false;
}

// ---------------------------------------------------------------------------------------------
// Requests and the handle table.

struct Request {
  std::shared_ptr<Connection> connection;
  RequestSettings settings;
  enum class State { kOpen, kSent, kReceived, kFailed } state = State::kOpen;
  std::unique_ptr<Transfer> transfer;
};

using HandleObject =
    std::variant<std::shared_ptr<Session>, std::shared_ptr<Connection>, std::shared_ptr<Request>>;

}  // namespace

// ---------------------------------------------------------------------------------------------

struct CurlTransport::Impl {
  bool libraryReady = false;
  std::mutex mutex;
  std::uintptr_t nextId = 1;
  std::unordered_map<std::uintptr_t, HandleObject> handles;

  HINTERNET Add(HandleObject object) {
    std::lock_guard lock(mutex);
    const std::uintptr_t id = nextId++;
    handles.emplace(id, std::move(object));
    // A handle is a number, never an address: a stale or forged one finds nothing in the table,
    // and numbers are not reused the way freed addresses are.
    return reinterpret_cast<HINTERNET>(id);  // NOLINT(performance-no-int-to-ptr)
  }

  template <typename T>
  std::shared_ptr<T> Find(HINTERNET handle) {
    std::lock_guard lock(mutex);
    const auto found = handles.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == handles.end()) return nullptr;
    const auto* object = std::get_if<std::shared_ptr<T>>(&found->second);
    return object == nullptr ? nullptr : *object;
  }

  bool Remove(HINTERNET handle) {
    HandleObject removed;
    {
      std::lock_guard lock(mutex);
      const auto found = handles.find(reinterpret_cast<std::uintptr_t>(handle));
      if (found == handles.end()) return false;
      removed = std::move(found->second);
      handles.erase(found);
    }
    return true;  // `removed` goes here, outside the lock, with the transfer it may own
  }
};

CurlTransport::CurlTransport() : impl_(std::make_unique<Impl>()) {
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
  if (!impl_->libraryReady) return false;
  static const bool carries = LibraryCarriesHttpAndHttps();
  return carries;
}

bool CurlTransport::WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                                    URL_COMPONENTS* urlComponents) {
  if (url == nullptr || urlComponents == nullptr || flags != 0) return false;
  if (urlComponents->dwStructSize != sizeof(URL_COMPONENTS) &&
      urlComponents->dwStructSize != URL_COMPONENTS_SIZE_32) {
    return false;
  }
  const std::u16string_view text = urlLength == 0 ? View(url) : std::u16string_view(url, urlLength);
  const std::optional<CrackedUrl> cracked = Crack(text);
  if (!cracked) return false;
  URL_COMPONENTS& c = *urlComponents;
  const char16_t* base = text.data();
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
  c.nScheme = cracked->scheme;
  c.nPort = cracked->port;
  return ok;
}

HINTERNET CurlTransport::WinHttpOpen(const char16_t* agent, DWORD accessType,
                                     const char16_t* proxyName, const char16_t* proxyBypass,
                                     DWORD flags) {
  if (flags != 0) return nullptr;  // synchronous use only
  auto session = std::make_shared<Session>();
  session->agent = WideToMultiByteString(CP_UTF8, View(agent));
  switch (accessType) {
    case WINHTTP_ACCESS_TYPE_DEFAULT_PROXY:
    case WINHTTP_ACCESS_TYPE_NO_PROXY:
      break;
    case WINHTTP_ACCESS_TYPE_NAMED_PROXY:
      if (View(proxyName).empty()) return nullptr;
      session->namedProxy = true;
      session->proxyList = WideToMultiByteString(CP_UTF8, View(proxyName));
      session->bypassList = WideToMultiByteString(CP_UTF8, View(proxyBypass));
      break;
    default:
      return nullptr;
  }
  return impl_->Add(std::move(session));
}

bool CurlTransport::WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout,
                                       int sendTimeout, int receiveTimeout) {
  if (std::min({resolveTimeout, connectTimeout, sendTimeout, receiveTimeout}) < -1) return false;
  const Timeouts timeouts{resolveTimeout, connectTimeout, sendTimeout, receiveTimeout};
  if (const auto session = impl_->Find<Session>(handle)) {
    session->timeouts = timeouts;
    return true;
  }
  if (const auto request = impl_->Find<Request>(handle)) {
    if (request->state != Request::State::kOpen) return false;
    request->settings.timeouts = timeouts;
    return true;
  }
  return false;
}

HINTERNET CurlTransport::WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                        INTERNET_PORT serverPort, DWORD reserved) {
  const auto owner = impl_->Find<Session>(session);
  if (!owner || reserved != 0) return nullptr;
  std::u16string_view name = View(serverName);
  if (name.size() >= 2 && name.front() == u'[' && name.back() == u']') {
    name = name.substr(1, name.size() - 2);
  }
  if (name.empty()) return nullptr;
  // A name that holds ":" can only be an IPv6 literal; anything else must be a plain host name,
  // or it would change the address it is put into.
  const bool literal = name.find(u':') != std::u16string_view::npos;
  for (const char16_t c : name) {
    if (literal ? !IsIpv6LiteralUnit(c) : !IsHostNameUnit(c)) return nullptr;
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
  if (!connection || (flags & ~WINHTTP_FLAG_SECURE) != 0) return nullptr;
  auto request = std::make_shared<Request>();
  RequestSettings& settings = request->settings;
  const std::u16string_view verbText = verb == nullptr ? u"GET" : View(verb);
  if (!IsToken(verbText)) return nullptr;
  settings.verb = WideToMultiByteString(CP_UTF8, verbText);
  settings.object = objectName == nullptr ? "/" : WideToMultiByteString(CP_UTF8, View(objectName));
  const std::u16string_view versionText = View(version);
  if (versionText == u"HTTP/1.0") {
    settings.http10 = true;
  } else if (!versionText.empty() && versionText != u"HTTP/1.1") {
    return nullptr;
  }
  settings.secure = (flags & WINHTTP_FLAG_SECURE) != 0;
  const std::u16string_view referrerText = View(referrer);
  for (const char16_t c : referrerText) {
    if (c < 0x20 || c == 0x7F) return nullptr;
  }
  settings.referrer = WideToMultiByteString(CP_UTF8, referrerText);
  if (acceptTypes != nullptr && acceptTypes[0] != nullptr) {
    std::u16string line = u"Accept: ";
    for (const char16_t* const* type = acceptTypes; *type != nullptr; ++type) {
      if (type != acceptTypes) line += u", ";
      line += View(*type);
    }
    const auto lines = ParseHeaderBlock(line);
    if (!lines) return nullptr;
    settings.headerLines = *lines;
  }
  request->connection = connection;
  return impl_->Add(std::move(request));
}

bool CurlTransport::WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme,
                                          const char16_t* userName, const char16_t* password,
                                          void* authParams) {
  const auto target = impl_->Find<Request>(request);
  if (!target || target->state != Request::State::kOpen) return false;
  if (authScheme != WINHTTP_AUTH_SCHEME_BASIC || authParams != nullptr || userName == nullptr) {
    return false;
  }
  Credentials credentials{WideToMultiByteString(CP_UTF8, View(userName)),
                          WideToMultiByteString(CP_UTF8, View(password))};
  switch (authTargets) {
    case WINHTTP_AUTH_TARGET_SERVER:
      target->settings.serverCredentials = std::move(credentials);
      return true;
    case WINHTTP_AUTH_TARGET_PROXY:
      target->settings.proxyCredentials = std::move(credentials);
      return true;
    default:
      return false;
  }
}

bool CurlTransport::WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                                     DWORD bufferLength) {
  const auto request = impl_->Find<Request>(handle);
  if (!request || request->state != Request::State::kOpen) return false;
  if (buffer == nullptr || bufferLength != sizeof(DWORD)) return false;
  DWORD value;
  std::memcpy(&value, buffer, sizeof value);
  RequestSettings& settings = request->settings;
  switch (option) {
    case WINHTTP_OPTION_SECURITY_FLAGS: {
      constexpr DWORD kKnown =
          SECURITY_FLAG_IGNORE_UNKNOWN_CA | SECURITY_FLAG_IGNORE_CERT_WRONG_USAGE |
          SECURITY_FLAG_IGNORE_CERT_CN_INVALID | SECURITY_FLAG_IGNORE_CERT_DATE_INVALID;
      if ((value & ~kKnown) != 0) return false;
      settings.securityFlags = value;
      return true;
    }
    case WINHTTP_OPTION_DISABLE_FEATURE: {
      constexpr DWORD kKnown =
          WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
      if (value == 0 || (value & ~kKnown) != 0) return false;
      if (value & WINHTTP_DISABLE_COOKIES) settings.cookiesDisabled = true;
      if (value & WINHTTP_DISABLE_REDIRECTS) settings.redirectsDisabled = true;
      if (value & WINHTTP_DISABLE_KEEP_ALIVE) settings.keepAliveDisabled = true;
      return true;
    }
    case WINHTTP_OPTION_ENABLE_FEATURE:
      if (value != WINHTTP_ENABLE_SSL_REVOCATION) return false;
      settings.revocationChecking = true;
      return true;
    default:
      return false;
  }
}

bool CurlTransport::WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                             DWORD headersLength, DWORD modifiers) {
  const auto target = impl_->Find<Request>(request);
  if (!target || target->state != Request::State::kOpen) return false;
  if (modifiers != WINHTTP_ADDREQ_FLAG_ADD) return false;
  if (headers == nullptr) return headersLength == 0;
  const std::u16string_view block =
      headersLength == kWholeString ? View(headers) : std::u16string_view(headers, headersLength);
  const auto lines = ParseHeaderBlock(block);
  if (!lines) return false;
  auto& all = target->settings.headerLines;
  all.insert(all.end(), lines->begin(), lines->end());
  return true;
}

bool CurlTransport::WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                       DWORD headersLength, const void* optional,
                                       DWORD optionalLength, DWORD totalLength,
                                       std::uintptr_t /*context*/) {
  const auto target = impl_->Find<Request>(request);
  if (!target || target->state != Request::State::kOpen) return false;
  if (totalLength != optionalLength || (optional == nullptr && optionalLength != 0)) return false;
  if (headers != nullptr &&
      !WinHttpAddRequestHeaders(request, headers, headersLength, WINHTTP_ADDREQ_FLAG_ADD)) {
    return false;
  }
  RequestSettings& settings = target->settings;
  // A HEAD response has no body to wait for, and libcurl sends none for HEAD either: a body
  // given with it would be lost, so such a request is refused.
  if (settings.verb == "HEAD" && optionalLength != 0) return false;
  target->state = Request::State::kFailed;

  const Connection& connection = *target->connection;
  const Session& session = *connection.session;
  Transfer::Plan plan;
  plan.settings = &settings;
  plan.timeouts = settings.timeouts.value_or(session.timeouts);
  plan.agent = session.agent;
  if (optionalLength != 0) plan.body.assign(static_cast<const char*>(optional), optionalLength);
  plan.sendsBody = optionalLength != 0 || settings.verb == "POST";
  if (session.namedProxy) {
    plan.proxy =
        ChooseProxy(session.proxyList, session.bypassList, settings.secure, connection.host);
  }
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
  if (!transfer->Start(std::move(plan))) return false;
  const bool sent = transfer->Send();
  target->transfer = std::move(transfer);
  if (!sent) return false;
  target->state = Request::State::kSent;
  return true;
}

bool CurlTransport::WinHttpReceiveResponse(HINTERNET request, void* reserved) {
  const auto target = impl_->Find<Request>(request);
  if (!target || reserved != nullptr) return false;
  if (target->state == Request::State::kReceived) return true;
  if (target->state != Request::State::kSent) return false;
  if (!target->transfer->Receive()) {
    target->state = Request::State::kFailed;
    return false;
  }
  target->state = Request::State::kReceived;
  return true;
}

bool CurlTransport::WinHttpQueryDataAvailable(HINTERNET request, DWORD* numberOfBytesAvailable) {
  const auto target = impl_->Find<Request>(request);
  if (!target || target->state != Request::State::kReceived) return false;
  std::size_t available = 0;
  if (!target->transfer->Available(available)) return false;
  if (numberOfBytesAvailable != nullptr) {
    *numberOfBytesAvailable =
        static_cast<DWORD>(std::min<std::size_t>(available, std::numeric_limits<DWORD>::max()));
  }
  return true;
}

bool CurlTransport::WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                                    DWORD* numberOfBytesRead) {
  const auto target = impl_->Find<Request>(request);
  if (!target || target->state != Request::State::kReceived || numberOfBytesRead == nullptr) {
    return false;
  }
  *numberOfBytesRead = 0;
  if (buffer == nullptr && numberOfBytesToRead != 0) return false;
  std::size_t read = 0;
  const bool ok = target->transfer->Read(static_cast<char*>(buffer), numberOfBytesToRead, read);
  *numberOfBytesRead = static_cast<DWORD>(read);
  return ok;
}

bool CurlTransport::WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const char16_t* name,
                                        void* buffer, DWORD* bufferLength, DWORD* /*index*/) {
  const auto target = impl_->Find<Request>(request);
  if (!target || target->state != Request::State::kReceived) return false;
  if (infoLevel != WINHTTP_QUERY_RAW_HEADERS_CRLF || name != nullptr || bufferLength == nullptr) {
    return false;
  }
  const std::u16string block = DecodeResponseHead(target->transfer->FinalHead());
  const std::size_t needed = (block.size() + 1) * sizeof(char16_t);
  if (buffer == nullptr || *bufferLength < needed) {
    *bufferLength = static_cast<DWORD>(needed);
    return false;
  }
  std::memcpy(buffer, block.c_str(), needed);
  *bufferLength = static_cast<DWORD>(block.size() * sizeof(char16_t));
  return true;
}

bool CurlTransport::WinHttpCloseHandle(HINTERNET handle) {
  if (handle == nullptr) return false;
  return impl_->Remove(handle);
}

}  // namespace vantorel::platform
