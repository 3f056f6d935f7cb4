// A fake HTTP transport for the page request tests: no network, every call recorded with its
// arguments, any call made to fail on request with the last error a test gives it, and the
// response taken from a canned reply.
//
// While it lives, the fake is the transport in use (ScopedHttpTransport) and counts the pending
// window events the code under test lets run, so a test can see how often, and between which
// calls, events were processed. It also keeps watch over the handles it gave out: used with the
// wrong kind of handle, used after closing, closed twice or out of order, or left open all end up
// in Faults().
//
// Its last error is the one of its latest failing call, as the real transports keep it: what the
// test scripted for a call made to fail, or the system's code for a failure of the fake's own (an
// address of another scheme, a header buffer too small, an unknown handle closed). Reading it is
// not a step of a request and is not recorded among the calls.
//
// One fake serves one AccessPage call at a time, on the test's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/transport/http_transport.h"
#include "platform/window/pending_events.h"

namespace vantorel::test {

using platform::DWORD;
using platform::HINTERNET;

// UTF-16 to UTF-8 and back, for writing expectations in the source's own encoding.
std::string Utf16ToUtf8(const std::u16string& text);
std::u16string Utf8ToUtf16(const std::string& text);

// One platform call as the fake received it. Arguments are kept under their parameter names in
// the transport interface ("proxyName", "accessType", ...); reading a name the call did not have
// throws, which fails the test that asked.
struct RecordedCall {
  std::string name;
  HINTERNET handle = nullptr;  // the session, connection or request the call was made on
  std::map<std::string, std::optional<std::u16string>> strings;  // nullopt: a null pointer
  std::map<std::string, std::int64_t> numbers;
  std::optional<std::string> body;  // WinHttpSendRequest: the optional bytes; nullopt when null
  int apartmentDepth = 0;           // platform::ApartmentDepth() when the call came in
  int eventsBefore = 0;             // pending-event runs before this call

  bool IsNull(const std::string& argument) const { return !strings.at(argument).has_value(); }
  // The string argument as UTF-8; "<null>" for a null pointer.
  std::string Utf8(const std::string& argument) const;
  std::int64_t Number(const std::string& argument) const { return numbers.at(argument); }
};

// What the fake server answers.
struct CannedReply {
  // The raw header block, written in UTF-8 and handed out as UTF-16 by WinHttpQueryHeaders; its
  // Content-Length (unless a Transfer-Encoding line is there too) is the declared body length.
  std::string headerBlock = "HTTP/1.1 200 OK\r\n\r\n";
  // The body, one QueryDataAvailable/ReadData round per chunk; chunks may hold NUL bytes. A read
  // asking for less than a chunk gets its start, and the rest is reported and read next.
  std::vector<std::string> bodyChunks{};
  // When set, the read after this many chunks fails (0: the very first read), with this cause.
  std::optional<int> readFailsAfterChunks{};
  platform::LastError readFailure{platform::ERROR_WINHTTP_CONNECTION_ERROR,
                                  u"Connection reset by peer"};
};

class RecordingTransport : public platform::HttpTransport {
 public:
  RecordingTransport();
  ~RecordingTransport() override;

  // The reply for the requests that follow; its body is handed out from its first chunk again.
  void SetReply(CannedReply reply) {
    reply_ = std::move(reply);
    nextChunk_ = 0;
    chunkOffset_ = 0;
  }
  // Makes a call fail: its `occurrence`-th call (from 1), or every call when 0. A failing call
  // gives false or a null handle, leaves `cause` as the last error and records its arguments like
  // any other.
  void FailCall(const std::string& name, int occurrence = 0, platform::LastError cause = {});

  const std::vector<RecordedCall>& calls() const { return calls_; }
  std::vector<std::string> CallNames() const;
  std::vector<RecordedCall> CallsNamed(const std::string& name) const;
  // The one call of that name; throws when there is none or more than one.
  const RecordedCall& OnlyCall(const std::string& name) const;
  // "request", "connection" or "session" for each close, in order.
  std::vector<std::string> ClosedKinds() const;
  int eventsProcessed() const { return events_; }
  // Runs `hook` with the event's number (from 1) each time pending events are processed, as a
  // window event queued during the request would run.
  void OnEvent(std::function<void(int)> hook) { onEvent_ = std::move(hook); }

  // What went wrong with the handles, plus every handle still open. Empty when all was well.
  std::vector<std::string> Faults() const;

  bool WinHttpCheckPlatform() override;
  bool WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                       platform::URL_COMPONENTS* urlComponents) override;
  HINTERNET WinHttpOpen(const char16_t* agent, DWORD accessType, const char16_t* proxyName,
                        const char16_t* proxyBypass, DWORD flags) override;
  bool WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout, int connectTimeout, int sendTimeout,
                          int receiveTimeout) override;
  HINTERNET WinHttpConnect(HINTERNET session, const char16_t* serverName,
                           platform::INTERNET_PORT serverPort, DWORD reserved) override;
  HINTERNET WinHttpOpenRequest(HINTERNET connect, const char16_t* verb, const char16_t* objectName,
                               const char16_t* version, const char16_t* referrer,
                               const char16_t* const* acceptTypes, DWORD flags) override;
  bool WinHttpSetCredentials(HINTERNET request, DWORD authTargets, DWORD authScheme,
                             const char16_t* userName, const char16_t* password,
                             void* authParams) override;
  bool WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                        DWORD bufferLength) override;
  bool WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers, DWORD headersLength,
                                DWORD modifiers) override;
  bool WinHttpSendRequest(HINTERNET request, const char16_t* headers, DWORD headersLength,
                          const void* optional, DWORD optionalLength, DWORD totalLength,
                          std::uintptr_t context) override;
  bool WinHttpReceiveResponse(HINTERNET request, void* reserved) override;
  bool WinHttpQueryDataAvailable(HINTERNET request, DWORD* numberOfBytesAvailable) override;
  bool WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                       DWORD* numberOfBytesRead) override;
  bool WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel, const char16_t* name, void* buffer,
                           DWORD* bufferLength, DWORD* index) override;
  bool WinHttpCloseHandle(HINTERNET handle) override;
  platform::LastError GetLastError() override { return lastError_; }

 private:
  // In the order they nest: children are closed before their parents, so closes go downwards.
  enum class Kind { kSession, kConnection, kRequest };
  struct HandleState {
    Kind kind;
    bool open = true;
  };

  RecordedCall& Record(const std::string& name, HINTERNET handle);
  // Counts the call and tells whether it was scripted to fail; if so, sets its last error.
  bool Fails(const std::string& name);
  // Sets the last error for a failure of the fake's own and gives false.
  bool Fail(DWORD code);
  HINTERNET NewHandle(Kind kind);
  // Notes a fault when `handle` is not an open handle of `kind`.
  void Expect(HINTERNET handle, Kind kind, const std::string& call);

  CannedReply reply_;
  std::vector<RecordedCall> calls_;
  std::map<std::string, int> callCounts_;
  // name -> occurrences (0: all), each with the cause it leaves
  std::map<std::string, std::vector<std::pair<int, platform::LastError>>> failures_;
  platform::LastError lastError_;
  std::map<HINTERNET, HandleState> handles_;
  std::vector<Kind> closed_;
  std::vector<std::string> faults_;
  std::uintptr_t nextHandle_ = 0x1000;
  std::size_t nextChunk_ = 0;
  std::size_t chunkOffset_ = 0;  // bytes of the current chunk already read
  int events_ = 0;
  std::function<void(int)> onEvent_;

  platform::ScopedHttpTransport installed_;
  platform::ScopedPendingEventsHandler eventCounter_;
};

}  // namespace vantorel::test
