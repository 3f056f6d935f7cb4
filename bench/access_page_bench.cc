// AccessPage over loopback HTTP, each measurement held against a named reference in the same run.
//
// Small pages: 1,000 sequential GETs of a 512-byte page, timed one by one (wall clock), medians
// reported as counters.
//   BM_SmallGet_CurlEasyReference  the reference: a libcurl easy handle made and freed per request
//                                  (init, URL, perform with a write callback that discards the
//                                  body, cleanup);
//   BM_SmallGet_AccessPage         AccessPage; x_reference is its median over the reference's
//                                  median from the row before;
//   BM_SmallGet_Alternating        both, one request each in turn (the order swapping every
//                                  pair), so that load from elsewhere on the machine falls on both
//                                  sides alike; its x_reference is the steadier ratio;
//   BM_SmallGet_PageTextStage      a part of AccessPage's own work, no network: turning the small
//                                  body into page text (the charset search with a new expression
//                                  object, as every request makes one).
//
// Large body: one response of 256 MiB (AccessPage also at 64 and 128 MiB: equal bytes per second
// at every size shows the body read is linear).
//   BM_LargeBody_CurlToolReference  the reference: the curl command-line tool writing to
//                                   /dev/null, as a child process, timed from spawn to exit;
//                                   curl_transfer_MiBps is curl's own transfer time (start-up
//                                   left out), the stricter figure;
//   BM_LargeBody_AccessPagePeakMemory  a forked child that does nothing but that one fetch and
//                                   reports its peak resident memory (VmHWM), whole and above its
//                                   resident size before the fetch, also as multiples of the body;
//                                   second argument 1: the same body under a head declaring
//                                   UTF-8, so that the page text is re-decoded;
//   BM_LargeBody_CurlEasyKeepBody   a second reference: a libcurl easy handle with its largest
//                                   receive buffer, whose write callback appends each piece to
//                                   one buffer that has room for the whole body from the start,
//                                   the least any client that keeps the body does; x_curl_process
//                                   is its throughput over the curl tool's, the ceiling for a
//                                   fetch that must hold the body on this machine;
//   BM_LargeBody_AccessPage         AccessPage; x_curl_process and x_curl_transfer are its
//                                   throughput over the two curl tool figures (medians),
//                                   x_keep_body over the keeping reference's;
//   BM_LargeBody_HoldBodyAndText    no network: growing a body piece by piece as the read loop
//                                   does and making the page text from it, the least memory work
//                                   a fetch that keeps both must do; a floor under AccessPage's
//                                   time.
//
// Every request goes to one server inside this process, on its own thread: it answers each
// connection in turn with the whole response and closes it. The large body is sent from a 1 MiB
// pattern again and again, so the server holds no body of its own and adds nothing to the
// resident memory a forked child starts with.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "http/access_page.h"
#include "http/page_charset.h"
#include "tests/support/child_process.h"
#include "text/bytes.h"
#include "text/regex_object.h"
#include "text/text.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kSmallRequests = 1000;
constexpr int kWarmUpRequests = 20;
constexpr std::int64_t kMiB = 1 << 20;
constexpr std::int64_t kLargeBody = 256 * kMiB;
constexpr int kLargeRepetitions = 3;

// ---------------------------------------------------------------------------------------------
// The loopback server.

// The small page: a plausible head with a GBK declaration, padded to 512 bytes.
std::string SmallPage() {
  std::string page =
      "<!DOCTYPE html>\n<html><head><meta http-equiv=\"Content-Type\" "
      "content=\"text/html; charset=gbk\"><title>page</title></head>\n<body>\n";
  const std::string tail = "</body></html>\n";
  while (page.size() + tail.size() < 512) page += "<p>small page line</p>\n";
  page.resize(512 - tail.size(), '\n');
  return page + tail;
}

// 1 MiB of printable lines, no NUL: the page text made of it is as long as the body.
const std::string& BodyPattern() {
  static const std::string pattern = [] {
    std::string text;
    text.reserve(kMiB);
    for (std::int64_t i = 0; static_cast<std::int64_t>(text.size()) < kMiB; ++i) {
      text += static_cast<char>(i % 63 == 62 ? '\n' : 'A' + i % 26);
    }
    text.resize(kMiB);
    return text;
  }();
  return pattern;
}

bool SendAll(int socket, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t sent = send(socket, data, size, MSG_NOSIGNAL);
    if (sent <= 0) return false;
    data += sent;
    size -= static_cast<std::size_t>(sent);
  }
  return true;
}

// Routes: /page (the small page), /body/<bytes> (that many bytes of the pattern), else 404.
// Connections are answered one at a time; every socket wait is bounded, and the server stops by
// itself after its lifetime even if nobody stops it.
class LoopbackServer {
 public:
  LoopbackServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listener_ < 0 ||
        bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 64) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listener_ >= 0) close(listener_);
  }
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  bool Ready() const { return port_ != 0; }
  std::string Url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }

 private:
  static constexpr auto kLifetime = std::chrono::minutes(10);
  static constexpr int kIoTimeoutSeconds = 10;

  void Run() {
    const Clock::time_point deadline = Clock::now() + kLifetime;
    while (!stop_ && Clock::now() < deadline) {
      pollfd waiting{listener_, POLLIN, 0};
      if (poll(&waiting, 1, 100) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      Serve(connection);
      close(connection);
    }
  }

  static void Serve(int connection) {
    const timeval timeout{kIoTimeoutSeconds, 0};
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    const int on = 1;
    setsockopt(connection, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      if (head.size() > 64 * 1024) return;
      const ssize_t received = recv(connection, buffer, sizeof buffer, 0);
      if (received <= 0) return;
      head.append(buffer, static_cast<std::size_t>(received));
    }
    const std::size_t targetStart = head.find(' ') + 1;
    const std::size_t targetEnd = head.find(' ', targetStart);
    const std::string_view target =
        std::string_view(head).substr(targetStart, targetEnd - targetStart);

    const auto responseHead = [](int status, std::int64_t length) {
      return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
             "\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(length) +
             "\r\nConnection: close\r\n\r\n";
    };
    if (target == "/page") {
      static const std::string page = SmallPage();
      const std::string response = responseHead(200, static_cast<std::int64_t>(page.size())) + page;
      SendAll(connection, response.data(), response.size());
      return;
    }
    std::int64_t size = -1;
    // /utf8/<bytes>: the same body under a head that declares UTF-8, which the page text is
    // re-decoded from.
    const bool declaresUtf8 = target.starts_with("/utf8/");
    if (target.starts_with("/body/") || declaresUtf8) {
      const std::string_view digits = target.substr(6);
      if (std::from_chars(digits.data(), digits.data() + digits.size(), size).ptr !=
          digits.data() + digits.size()) {
        size = -1;
      }
    }
    if (size < 0) {
      const std::string response = responseHead(404, 0);
      SendAll(connection, response.data(), response.size());
      return;
    }
    const std::string response = responseHead(200, size);
    if (!SendAll(connection, response.data(), response.size())) return;
    const std::string& pattern = BodyPattern();
    std::int64_t left = size;
    if (declaresUtf8) {
      static const std::string declaration = "<meta charset=\"utf-8\">\n";
      const auto piece =
          static_cast<std::size_t>(std::min<std::int64_t>(left, std::ssize(declaration)));
      if (!SendAll(connection, declaration.data(), piece)) return;
      left -= static_cast<std::int64_t>(piece);
    }
    while (left > 0) {
      const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(left, kMiB));
      if (!SendAll(connection, pattern.data(), piece)) return;
      left -= static_cast<std::int64_t>(piece);
    }
  }

  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

LoopbackServer& Server() {
  static LoopbackServer server;
  return server;
}

// ---------------------------------------------------------------------------------------------
// The two clients of the small pages, each checking what it got.

std::size_t DiscardBody(char*, std::size_t size, std::size_t count, void* received) {
  *static_cast<std::size_t*>(received) += size * count;
  return size * count;
}

// The reference: one easy handle per request, made and freed around it.
bool CurlEasyGet(const std::string& url, std::size_t expectedBytes) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  std::size_t received = 0;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &DiscardBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&received));
  const CURLcode result = curl_easy_perform(easy);
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(easy);
  return result == CURLE_OK && status == 200 && received == expectedBytes;
}

// The page is handed to the caller in `page`, so that a caller timing a large body can stop the
// clock before the page is freed, as the keeping reference does with its body.
bool AccessPageGet(const Text& url, std::size_t expectedBytes, Text& page) {
  Text status;
  // Filled member by member: GCC warns (-Wmissing-field-initializers) about designated
  // initializers that leave out members without a default member initializer.
  AccessPageParameters parameters;
  parameters.url = url;
  parameters.statusText = &status;
  page = AccessPage(parameters);
  return status.View().starts_with("200") &&
         static_cast<std::size_t>(page.Length()) == expectedBytes;
}

bool AccessPageGet(const Text& url, std::size_t expectedBytes) {
  Text page;
  return AccessPageGet(url, expectedBytes, page);
}

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double Percentile(std::vector<double> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

template <typename Request>
double TimedMicroseconds(const Request& request, bool& ok) {
  const Clock::time_point start = Clock::now();
  ok = request();
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

double referenceSmallMedianUs = 0;  // the reference row's median, for the AccessPage row

void ReportLatencies(benchmark::State& state, const std::vector<double>& microseconds,
                     const std::string& prefix = "") {
  state.counters[prefix + "median_us"] = Median(microseconds);
  state.counters[prefix + "p10_us"] = Percentile(microseconds, 0.10);
  state.counters[prefix + "p90_us"] = Percentile(microseconds, 0.90);
}

template <typename Request>
void RunSmallGets(benchmark::State& state, const Request& request, std::vector<double>& times) {
  bool ok = true;
  for (int i = 0; i < kWarmUpRequests && ok; ++i) ok = request();
  if (!ok) {
    state.SkipWithError("the warm-up request failed");
    return;
  }
  times.reserve(kSmallRequests);
  for (auto _ : state) {
    times.push_back(TimedMicroseconds(request, ok));
    if (!ok) {
      state.SkipWithError("a request failed or returned another page");
      break;
    }
  }
}

void BM_SmallGet_CurlEasyReference(benchmark::State& state) {
  const std::string url = Server().Url("/page");
  const std::size_t expected = SmallPage().size();
  std::vector<double> times;
  RunSmallGets(
      state, [&] { return CurlEasyGet(url, expected); }, times);
  referenceSmallMedianUs = Median(times);
  ReportLatencies(state, times);
}

void BM_SmallGet_AccessPage(benchmark::State& state) {
  const Text url(Server().Url("/page"));
  const std::size_t expected = SmallPage().size();
  std::vector<double> times;
  RunSmallGets(
      state, [&] { return AccessPageGet(url, expected); }, times);
  ReportLatencies(state, times);
  if (referenceSmallMedianUs > 0) {
    state.counters["x_reference"] = Median(times) / referenceSmallMedianUs;
  }
}

void BM_SmallGet_Alternating(benchmark::State& state) {
  const std::string url = Server().Url("/page");
  const Text pageUrl(url);
  const std::size_t expected = SmallPage().size();
  const auto reference = [&] { return CurlEasyGet(url, expected); };
  const auto accessPage = [&] { return AccessPageGet(pageUrl, expected); };
  bool ok = true;
  for (int i = 0; i < kWarmUpRequests && ok; ++i) ok = reference() && accessPage();
  if (!ok) {
    state.SkipWithError("the warm-up request failed");
    return;
  }
  std::vector<double> referenceTimes;
  std::vector<double> accessPageTimes;
  bool referenceFirst = true;
  for (auto _ : state) {
    bool referenceOk = true;
    bool accessPageOk = true;
    if (referenceFirst) referenceTimes.push_back(TimedMicroseconds(reference, referenceOk));
    accessPageTimes.push_back(TimedMicroseconds(accessPage, accessPageOk));
    if (!referenceFirst) referenceTimes.push_back(TimedMicroseconds(reference, referenceOk));
    referenceFirst = !referenceFirst;
    if (!referenceOk || !accessPageOk) {
      state.SkipWithError("a request failed or returned another page");
      return;
    }
  }
  ReportLatencies(state, referenceTimes, "ref_");
  ReportLatencies(state, accessPageTimes, "ap_");
  state.counters["x_reference"] = Median(accessPageTimes) / Median(referenceTimes);
}

void BM_SmallGet_PageTextStage(benchmark::State& state) {
  const Bytes body = Bytes::FromView(SmallPage());
  std::vector<double> times;
  times.reserve(kSmallRequests);
  bool ok = true;
  for (auto _ : state) {
    times.push_back(TimedMicroseconds(
        [&] {
          RegexObject regex;
          return DecodePageText(body, regex).Length() == body.Size();
        },
        ok));
    if (!ok) {
      state.SkipWithError("the page text is not the body");
      return;
    }
  }
  ReportLatencies(state, times);
}

// Each iteration is one request; the row's time is the mean per request (the pair, alternating).
BENCHMARK(BM_SmallGet_CurlEasyReference)
    ->Iterations(kSmallRequests)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallGet_AccessPage)
    ->Iterations(kSmallRequests)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallGet_Alternating)
    ->Iterations(kSmallRequests)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SmallGet_PageTextStage)
    ->Iterations(kSmallRequests)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

// ---------------------------------------------------------------------------------------------
// The large body.

std::string BodyUrl(std::int64_t size) {
  return Server().Url("/body/" + std::to_string(size));
}

struct CurlToolRun {
  bool ok = false;
  double wallSeconds = 0;
  double transferSeconds = 0;  // curl's own time_total
  double maxResidentMiB = 0;
};

// curl -o /dev/null on the URL, as a child process. curl's --max-time ends the transfer after a
// minute; the runner's limit covers a curl that hangs on the way in or out. curl's complaints go
// to the benchmark's own standard error.
CurlToolRun RunCurlTool(const std::string& url, std::int64_t expectedBytes) {
  CurlToolRun run;
  const test::ChildRun curl =
      test::RunChild({"curl", "-q", "-s", "-S", "--noproxy", "*", "--max-time", "60", "-o",
                      "/dev/null", "-w", "%{http_code} %{size_download} %{time_total}", url},
                     std::chrono::seconds(120), test::ChildErrors::kShared);
  run.wallSeconds = std::chrono::duration<double>(curl.elapsed).count();
  run.maxResidentMiB = static_cast<double>(curl.maxResidentKiB) / 1024;
  int httpCode = 0;
  std::int64_t size = 0;
  std::istringstream fields(curl.out);
  fields >> httpCode >> size >> run.transferSeconds;
  run.ok = curl.Succeeded() && httpCode == 200 && size == expectedBytes && run.transferSeconds > 0;
  return run;
}

std::vector<double> curlProcessSeconds;  // per repetition of the reference row
std::vector<double> curlTransferSeconds;

void BM_LargeBody_CurlToolReference(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  const std::string url = BodyUrl(size);
  CurlToolRun run;
  for (auto _ : state) {
    run = RunCurlTool(url, size);
    if (!run.ok) {
      state.SkipWithError("curl failed or fetched another body");
      return;
    }
    state.SetIterationTime(run.wallSeconds);
  }
  curlProcessSeconds.push_back(run.wallSeconds);
  curlTransferSeconds.push_back(run.transferSeconds);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["curl_transfer_MiBps"] = static_cast<double>(size) / kMiB / run.transferSeconds;
  state.counters["curl_maxrss_MiB"] = run.maxResidentMiB;
}

std::vector<double> keepBodySeconds;  // per repetition of the keeping reference

std::size_t KeepBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<Bytes*>(body)->Append(std::string_view(data, size * count));
  return size * count;
}

void BM_LargeBody_CurlEasyKeepBody(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  const std::string url = BodyUrl(size);
  double seconds = 0;
  for (auto _ : state) {
    const Clock::time_point start = Clock::now();
    CURL* easy = curl_easy_init();
    if (easy == nullptr) {
      state.SkipWithError("no easy handle");
      return;
    }
    // The most favourable case: room for the whole body from the start, and libcurl's largest
    // receive buffer.
    Bytes body;
    body.Reserve(size);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, static_cast<long>(CURL_MAX_READ_SIZE));
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&body));
    const CURLcode result = curl_easy_perform(easy);
    curl_easy_cleanup(easy);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (result != CURLE_OK || body.Size() != size) {
      state.SkipWithError("the transfer failed or brought another body");
      return;
    }
    state.SetIterationTime(seconds);
  }
  keepBodySeconds.push_back(seconds);
  state.SetBytesProcessed(state.iterations() * size);
  if (!curlProcessSeconds.empty()) {
    state.counters["x_curl_process"] = Median(curlProcessSeconds) / seconds;
  }
}

void BM_LargeBody_AccessPage(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  const Text url(BodyUrl(size));
  double seconds = 0;
  for (auto _ : state) {
    // The page outlives the clock, as the reference's body does: freeing it is not part of the
    // fetch.
    Text page;
    const Clock::time_point start = Clock::now();
    const bool ok = AccessPageGet(url, static_cast<std::size_t>(size), page);
    seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!ok) {
      state.SkipWithError("AccessPage failed or returned another page");
      return;
    }
    state.SetIterationTime(seconds);
  }
  state.SetBytesProcessed(state.iterations() * size);
  if (size == kLargeBody && !curlProcessSeconds.empty()) {
    state.counters["x_curl_process"] = Median(curlProcessSeconds) / seconds;
    state.counters["x_curl_transfer"] = Median(curlTransferSeconds) / seconds;
  }
  if (size == kLargeBody && !keepBodySeconds.empty()) {
    state.counters["x_keep_body"] = Median(keepBodySeconds) / seconds;
  }
}

// "VmHWM" or "VmRSS" of this process in KiB, or -1.
std::int64_t StatusKiB(std::string_view field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
      return std::stoll(line.substr(field.size() + 1));
    }
  }
  return -1;
}

struct MemoryRun {
  bool ok = false;
  std::int64_t baselineKiB = 0;  // resident before the fetch, as the fork left it
  std::int64_t peakKiB = 0;
  double seconds = 0;
};

// A forked child fetches the body once with AccessPage and writes its figures into a pipe; the
// parent waits for them at most two minutes, then kills the child it made. The only other thread,
// the server's, uses nothing but sockets and the allocator, which fork leaves usable in the child;
// the child asks the parent's server and ends with _exit.
MemoryRun MeasurePeakMemory(const std::string& url, std::int64_t size) {
  MemoryRun run;
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) return run;
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    MemoryRun measured;
    measured.baselineKiB = StatusKiB("VmRSS");
    const Clock::time_point start = Clock::now();
    measured.ok = AccessPageGet(Text(url), static_cast<std::size_t>(size));
    measured.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    measured.peakKiB = StatusKiB("VmHWM");
    const ssize_t written = write(pipeEnds[1], &measured, sizeof measured);
    _exit(written == sizeof measured ? 0 : 1);
  }
  close(pipeEnds[1]);
  if (child < 0) {
    close(pipeEnds[0]);
    return run;
  }
  pollfd waiting{pipeEnds[0], POLLIN, 0};
  if (poll(&waiting, 1, 120 * 1000) == 1 &&
      read(pipeEnds[0], &run, sizeof run) != static_cast<ssize_t>(sizeof run)) {
    run.ok = false;
  }
  close(pipeEnds[0]);
  if (waitpid(child, nullptr, WNOHANG) == 0) {
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
  }
  return run;
}

// Arguments: the body size, and 1 when the page declares UTF-8 and is re-decoded.
void BM_LargeBody_AccessPagePeakMemory(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  const std::string url =
      state.range(1) != 0 ? Server().Url("/utf8/" + std::to_string(size)) : BodyUrl(size);
  MemoryRun run;
  for (auto _ : state) {
    run = MeasurePeakMemory(url, size);
    if (!run.ok) {
      state.SkipWithError("the child's fetch failed or returned another page");
      return;
    }
    state.SetIterationTime(run.seconds);
  }
  const double body = static_cast<double>(size);
  state.SetBytesProcessed(state.iterations() * size);
  state.counters["peak_MiB"] = static_cast<double>(run.peakKiB) / 1024;
  state.counters["before_MiB"] = static_cast<double>(run.baselineKiB) / 1024;
  state.counters["peak_x_body"] = static_cast<double>(run.peakKiB) * 1024 / body;
  state.counters["growth_x_body"] =
      static_cast<double>(run.peakKiB - run.baselineKiB) * 1024 / body;
}

void BM_LargeBody_HoldBodyAndText(benchmark::State& state) {
  const std::int64_t size = state.range(0);
  const std::string& pattern = BodyPattern();
  constexpr std::int64_t kPiece = std::int64_t{128} * 1024;  // as the transport hands the body out
  for (auto _ : state) {
    Bytes body;
    for (std::int64_t done = 0; done < size; done += kPiece) {
      const std::int64_t piece = std::min(kPiece, size - done);
      std::memcpy(body.Extend(piece), pattern.data() + done % kMiB,
                  static_cast<std::size_t>(piece));
    }
    const Text page = BytesToText(body);
    if (page.Length() != size) {
      state.SkipWithError("the page text is not the body");
      return;
    }
  }
  state.SetBytesProcessed(state.iterations() * size);
}

// The peak memory row runs before the others hold large bodies, so that its child starts from a
// process that has not kept memory back from them.
BENCHMARK(BM_LargeBody_CurlToolReference)
    ->Arg(kLargeBody)
    ->Iterations(1)
    ->Repetitions(kLargeRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_AccessPagePeakMemory)
    ->Args({kLargeBody, 0})
    ->Args({kLargeBody, 1})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_CurlEasyKeepBody)
    ->Arg(kLargeBody)
    ->Iterations(1)
    ->Repetitions(kLargeRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_AccessPage)
    ->Arg(64 * kMiB)
    ->Arg(128 * kMiB)
    ->Arg(kLargeBody)
    ->Iterations(1)
    ->Repetitions(kLargeRepetitions)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeBody_HoldBodyAndText)
    ->Arg(kLargeBody)
    ->Iterations(1)
    ->Repetitions(kLargeRepetitions)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace vantorel
