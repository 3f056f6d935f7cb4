/*
 * Answers each WinHttp* call by recording its name, handle and arguments as a RecordedCall, then
 * checking the handle against the kind it was issued as and whether it is still open. The call
 * then fails if FailCall scripted that, or answers from the canned reply_: a header block and a
 * list of body chunks read in order. Handles are numbers issued by NewHandle and never reused.
 * Closing one marks it closed and appends its kind to closed_, and Faults reports wrong or closed
 * handles, handles left open, and closes that break child-before-parent order. UTF-8 and UTF-16
 * helpers convert strings both ways for the tests.
 */
#include "tests/support/recording_transport.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string_view>

#include "platform/automation/apartment.h"

namespace vantorel::test {
namespace {

using platform::URL_COMPONENTS;

std::optional<std::u16string> Copy(const char16_t* text) {
  // A null argument is recorded as nullopt, which RecordedCall::Utf8 reads back as "<null>".
  if (text == nullptr) return std::nullopt;
  return std::u16string(text);
}

bool IsAsciiLetter(char16_t c, char letter) {
  // letter must be lowercase ASCII; its uppercase form is found by shifting it by the distance
  // from 'a' to 'A'.
  return c == static_cast<char16_t>(letter) || c == static_cast<char16_t>(letter - 'a' + 'A');
}

bool StartsWithScheme(const std::u16string& url, std::string_view scheme) {
  if (url.size() < scheme.size() + 3) return false;
  for (std::size_t i = 0; i < scheme.size(); ++i) {
    if (!IsAsciiLetter(url[i], scheme[i])) return false;
  }
  return url.compare(scheme.size(), 3, u"://") == 0;
}

// The length a canned header block declares: its Content-Length value, unless a
// Transfer-Encoding line says the body is delimited otherwise. Names compare without case.
std::optional<std::uint64_t> DeclaredLength(std::string_view block) {
  // Folds only ASCII A to Z, which is all that header names need here.
  const auto lower = [](std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return folded;
  };
  std::optional<std::uint64_t> declared;
  while (!block.empty()) {
    // A last line without "\r\n" is taken whole. Lines without a colon, such as the status line,
    // are skipped.
    const std::size_t end = block.find("\r\n");
    const std::string_view line = block.substr(0, end);
    block.remove_prefix(end == std::string_view::npos ? block.size() : end + 2);
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string name = lower(line.substr(0, colon));
    // A Transfer-Encoding line anywhere, even after a Content-Length, means no declared length.
    if (name == "transfer-encoding") return std::nullopt;
    // Only the first Content-Length counts; later ones are skipped unread.
    if (name != "content-length" || declared) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    // Only spaces are trimmed. Up to 19 digits are accepted, and any such value is below 10^19, so
    // stoull cannot overflow.
    if (value.empty() || value.size() > 19 ||
        value.find_first_not_of("0123456789") != std::string_view::npos) {
      return std::nullopt;
    }
    declared = std::stoull(std::string(value));
  }
  return declared;
}

const char* KindName(int kind) {
  // The order matches Kind, so casting a Kind to int indexes its name.
  static const char* const kNames[] = {"session", "connection", "request"};
  return kNames[kind];
}

}  // namespace

std::string Utf16ToUtf8(const std::u16string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    // A high surrogate followed by a low one makes a single code point. For D83D DE00, 0x10000 +
    // (0x3D << 10) + 0x200 gives 0x1F600. A surrogate without its partner is encoded on its own as
    // three bytes.
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(const std::string& text) {
  std::u16string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // The lead byte alone decides how many continuation bytes follow. Every byte from 0x80 to 0xDF
    // counts as starting a two-byte sequence.
    const int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    // The mask keeps the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes. For C3 A9, 0x03 << 6 | 0x29 gives U+00E9.
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    // A sequence cut off by the end of the text uses only the bytes that are present. i still
    // moves past the end, which ends the loop.
    for (int k = 1; k <= extra && i + k < text.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    }
    i += extra + 1;
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

std::string RecordedCall::Utf8(const std::string& argument) const {
  const std::optional<std::u16string>& text = strings.at(argument);
  return text ? Utf16ToUtf8(*text) : "<null>";
}

// Every event raises events_ before onEvent_ sees the new count, and Record copies events_ into
// each call, so a test can tell how many events came before any call.
RecordingTransport::RecordingTransport()
    : installed_(*this), eventCounter_([this] {
        ++events_;
        if (onEvent_) onEvent_(events_);
      }) {}

RecordingTransport::~RecordingTransport() = default;

void RecordingTransport::FailCall(const std::string& name, int occurrence,
                                  platform::LastError cause) {
  // Occurrence 0 fails every call of that name; n fails only the nth. Several entries may be given
  // for one name.
  failures_[name].emplace_back(occurrence, std::move(cause));
}

std::vector<std::string> RecordingTransport::CallNames() const {
  std::vector<std::string> names;
  for (const RecordedCall& call : calls_) names.push_back(call.name);
  return names;
}

std::vector<RecordedCall> RecordingTransport::CallsNamed(const std::string& name) const {
  std::vector<RecordedCall> found;
  for (const RecordedCall& call : calls_) {
    if (call.name == name) found.push_back(call);
  }
  return found;
}

// Throws unless exactly one call of that name was recorded.
const RecordedCall& RecordingTransport::OnlyCall(const std::string& name) const {
  const RecordedCall* found = nullptr;
  for (const RecordedCall& call : calls_) {
    if (call.name != name) continue;
    if (found != nullptr) throw std::logic_error("more than one call of " + name);
    found = &call;
  }
  if (found == nullptr) throw std::logic_error("no call of " + name);
  return *found;
}

std::vector<std::string> RecordingTransport::ClosedKinds() const {
  std::vector<std::string> kinds;
  for (Kind kind : closed_) kinds.push_back(KindName(static_cast<int>(kind)));
  return kinds;
}

std::vector<std::string> RecordingTransport::Faults() const {
  // Faults found during the calls come first, then one line for each handle still open.
  std::vector<std::string> faults = faults_;
  for (const auto& [handle, state] : handles_) {
    if (state.open)
      faults.push_back(std::string(KindName(static_cast<int>(state.kind))) + " handle left open");
  }
  // Children before parents: request, then connection, then session.
  for (std::size_t i = 1; i < closed_.size(); ++i) {
    // Kind values run session, connection, request, so each close must be of a lower kind than the
    // one before it. Request, connection, session passes. Two requests in a row are reported as
    // "request closed after request".
    if (closed_[i] >= closed_[i - 1]) {
      faults.push_back(std::string(KindName(static_cast<int>(closed_[i]))) + " closed after " +
                       KindName(static_cast<int>(closed_[i - 1])));
    }
  }
  return faults;
}

// Each method fills in the returned call before it records another one.
RecordedCall& RecordingTransport::Record(const std::string& name, HINTERNET handle) {
  RecordedCall call;
  call.name = name;
  call.handle = handle;
  call.apartmentDepth = platform::ApartmentDepth();
  call.eventsBefore = events_;
  calls_.push_back(std::move(call));
  return calls_.back();
}

bool RecordingTransport::Fails(const std::string& name) {
  // Every call is counted, scripted or not, so occurrence numbers follow the order in which calls
  // of that name were made.
  const int occurrence = ++callCounts_[name];
  const auto it = failures_.find(name);
  if (it == failures_.end()) return false;
  for (const auto& [failing, cause] : it->second) {
    if (failing == 0 || failing == occurrence) {
      lastError_ = cause;
      return true;
    }
  }
  return false;
}

bool RecordingTransport::Fail(DWORD code) {
  // Returns false so bool entry points can fail with a code in one statement. The second field of
  // LastError is left empty.
  lastError_ = platform::LastError{code, {}};
  return false;
}

HINTERNET RecordingTransport::NewHandle(Kind kind) {
  // The handle is never dereferenced. Addresses step by 0x10 and never repeat, so a closed handle
  // stays in handles_ and cannot be confused with a new one.
  const auto handle = reinterpret_cast<HINTERNET>(nextHandle_);
  nextHandle_ += 0x10;
  handles_[handle] = HandleState{kind};
  return handle;
}

// A mismatch is only noted in faults_; the call goes on as if the handle were right.
void RecordingTransport::Expect(HINTERNET handle, Kind kind, const std::string& call) {
  const auto it = handles_.find(handle);
  if (it == handles_.end()) {
    faults_.push_back(call + " on a handle never given out");
  } else if (it->second.kind != kind) {
    faults_.push_back(call + " on a " + KindName(static_cast<int>(it->second.kind)) +
                      " handle, wants a " + KindName(static_cast<int>(kind)));
  } else if (!it->second.open) {
    faults_.push_back(call + " on a closed " + KindName(static_cast<int>(kind)) + " handle");
  }
}

bool RecordingTransport::WinHttpCheckPlatform() {
  Record("WinHttpCheckPlatform", nullptr);
  return !Fails("WinHttpCheckPlatform");
}

// Splits the address as the real transport would, into pointers within the caller's string, and
// fills only the pieces the caller asked for (null pointer with a nonzero length).
bool RecordingTransport::WinHttpCrackUrl(const char16_t* url, DWORD urlLength, DWORD flags,
                                         URL_COMPONENTS* parts) {
  RecordedCall& call = Record("WinHttpCrackUrl", nullptr);
  // A length of 0 means the URL ends at its NUL. "terminated" records whether a NUL follows the
  // part that was read.
  const std::u16string given =
      urlLength == 0 ? std::u16string(url) : std::u16string(url, urlLength);
  call.strings["url"] = given;
  call.numbers["urlLength"] = urlLength;
  call.numbers["terminated"] = url[given.size()] == u'\0';
  call.numbers["flags"] = flags;
  call.numbers["structSize"] = parts->dwStructSize;
  call.numbers["schemeLength"] = parts->dwSchemeLength;
  call.numbers["hostNameLength"] = parts->dwHostNameLength;
  call.numbers["userNameLength"] = parts->dwUserNameLength;
  call.numbers["passwordLength"] = parts->dwPasswordLength;
  call.numbers["urlPathLength"] = parts->dwUrlPathLength;
  call.numbers["extraInfoLength"] = parts->dwExtraInfoLength;
  // The inputs are recorded before the scripted failure, so a failed call still shows its
  // arguments.
  if (Fails("WinHttpCrackUrl")) return false;

  int scheme = 0;
  std::size_t schemeLength = 0;
  if (StartsWithScheme(given, "https")) {
    scheme = platform::INTERNET_SCHEME_HTTPS;
    schemeLength = 5;
  } else if (StartsWithScheme(given, "http")) {
    scheme = platform::INTERNET_SCHEME_HTTP;
    schemeLength = 4;
  } else {
    return Fail(platform::ERROR_WINHTTP_UNRECOGNIZED_SCHEME);
  }
  const std::size_t hostStart = schemeLength + 3;
  // The host runs up to the first ':', '/', '?' or '#', or to the end of the URL.
  const std::size_t hostEnd = std::min(given.find_first_of(u":/?#", hostStart), given.size());
  if (hostEnd == hostStart) return Fail(platform::ERROR_WINHTTP_INVALID_URL);
  std::size_t pathStart = hostEnd;
  int port = scheme == platform::INTERNET_SCHEME_HTTPS ? platform::INTERNET_DEFAULT_HTTPS_PORT
                                                       : platform::INTERNET_DEFAULT_HTTP_PORT;
  if (hostEnd < given.size() && given[hostEnd] == u':') {
    pathStart = std::min(given.find_first_of(u"/?#", hostEnd), given.size());
    port = 0;
    for (std::size_t i = hostEnd + 1; i < pathStart; ++i) {
      // The port is checked before each digit is added, so it stays small enough for int. An empty
      // port such as "h:/" stays 0 and fails below.
      if (given[i] < u'0' || given[i] > u'9' || port > 65535) {
        return Fail(platform::ERROR_WINHTTP_INVALID_URL);
      }
      port = port * 10 + (given[i] - u'0');
    }
    if (port < 1 || port > 65535) return Fail(platform::ERROR_WINHTTP_INVALID_URL);
  }
  const std::size_t extraStart = std::min(given.find_first_of(u"?#", pathStart), given.size());

  char16_t* base = const_cast<char16_t*>(url);
  // A piece is filled only when its pointer is null and its length nonzero. It then points into
  // the caller's URL, so it is not NUL-terminated. User name and password are never filled.
  const auto fill = [base](char16_t*& pointer, DWORD& length, std::size_t start, std::size_t end) {
    if (pointer != nullptr || length == 0) return;
    pointer = base + start;
    length = static_cast<DWORD>(end - start);
  };
  parts->nScheme = scheme;
  parts->nPort = static_cast<platform::INTERNET_PORT>(port);
  fill(parts->lpszScheme, parts->dwSchemeLength, 0, schemeLength);
  fill(parts->lpszHostName, parts->dwHostNameLength, hostStart, hostEnd);
  fill(parts->lpszUrlPath, parts->dwUrlPathLength, pathStart, extraStart);
  fill(parts->lpszExtraInfo, parts->dwExtraInfoLength, extraStart, given.size());
  return true;
}

HINTERNET RecordingTransport::WinHttpOpen(const char16_t* agent, DWORD accessType,
                                          const char16_t* proxyName, const char16_t* proxyBypass,
                                          DWORD flags) {
  RecordedCall& call = Record("WinHttpOpen", nullptr);
  call.strings["agent"] = Copy(agent);
  call.numbers["accessType"] = accessType;
  call.strings["proxyName"] = Copy(proxyName);
  call.strings["proxyBypass"] = Copy(proxyBypass);
  call.numbers["flags"] = flags;
  if (Fails("WinHttpOpen")) return nullptr;
  return NewHandle(Kind::kSession);
}

bool RecordingTransport::WinHttpSetTimeouts(HINTERNET handle, int resolveTimeout,
                                            int connectTimeout, int sendTimeout,
                                            int receiveTimeout) {
  RecordedCall& call = Record("WinHttpSetTimeouts", handle);
  call.numbers["resolveTimeout"] = resolveTimeout;
  call.numbers["connectTimeout"] = connectTimeout;
  call.numbers["sendTimeout"] = sendTimeout;
  call.numbers["receiveTimeout"] = receiveTimeout;
  Expect(handle, Kind::kSession, "WinHttpSetTimeouts");
  return !Fails("WinHttpSetTimeouts");
}

HINTERNET RecordingTransport::WinHttpConnect(HINTERNET session, const char16_t* serverName,
                                             platform::INTERNET_PORT serverPort, DWORD reserved) {
  RecordedCall& call = Record("WinHttpConnect", session);
  call.strings["serverName"] = Copy(serverName);
  call.numbers["serverPort"] = serverPort;
  call.numbers["reserved"] = reserved;
  Expect(session, Kind::kSession, "WinHttpConnect");
  if (Fails("WinHttpConnect")) return nullptr;
  return NewHandle(Kind::kConnection);
}

HINTERNET RecordingTransport::WinHttpOpenRequest(HINTERNET connect, const char16_t* verb,
                                                 const char16_t* objectName,
                                                 const char16_t* version, const char16_t* referrer,
                                                 const char16_t* const* acceptTypes, DWORD flags) {
  RecordedCall& call = Record("WinHttpOpenRequest", connect);
  call.strings["verb"] = Copy(verb);
  call.strings["objectName"] = Copy(objectName);
  call.strings["version"] = Copy(version);
  call.strings["referrer"] = Copy(referrer);
  call.numbers["acceptTypesGiven"] = acceptTypes != nullptr;
  call.numbers["flags"] = flags;
  Expect(connect, Kind::kConnection, "WinHttpOpenRequest");
  if (Fails("WinHttpOpenRequest")) return nullptr;
  return NewHandle(Kind::kRequest);
}

bool RecordingTransport::WinHttpSetCredentials(HINTERNET request, DWORD authTargets,
                                               DWORD authScheme, const char16_t* userName,
                                               const char16_t* password, void* authParams) {
  RecordedCall& call = Record("WinHttpSetCredentials", request);
  call.numbers["authTargets"] = authTargets;
  call.numbers["authScheme"] = authScheme;
  call.strings["userName"] = Copy(userName);
  call.strings["password"] = Copy(password);
  call.numbers["authParamsGiven"] = authParams != nullptr;
  Expect(request, Kind::kRequest, "WinHttpSetCredentials");
  return !Fails("WinHttpSetCredentials");
}

bool RecordingTransport::WinHttpSetOption(HINTERNET handle, DWORD option, const void* buffer,
                                          DWORD bufferLength) {
  RecordedCall& call = Record("WinHttpSetOption", handle);
  call.numbers["option"] = option;
  call.numbers["bufferLength"] = bufferLength;
  // The value is recorded only for 4-byte buffers. Every option is checked as a request option,
  // whatever handle the real API would take.
  if (buffer != nullptr && bufferLength == sizeof(DWORD)) {
    DWORD value = 0;
    std::memcpy(&value, buffer, sizeof value);
    call.numbers["value"] = value;
  }
  Expect(handle, Kind::kRequest, "WinHttpSetOption");
  return !Fails("WinHttpSetOption");
}

bool RecordingTransport::WinHttpAddRequestHeaders(HINTERNET request, const char16_t* headers,
                                                  DWORD headersLength, DWORD modifiers) {
  RecordedCall& call = Record("WinHttpAddRequestHeaders", request);
  // A length of (DWORD)-1 means the headers end at their NUL.
  const std::u16string block = headersLength == static_cast<DWORD>(-1)
                                   ? std::u16string(headers)
                                   : std::u16string(headers, headersLength);
  call.strings["headers"] = block;
  call.numbers["headersLength"] = headersLength;
  call.numbers["terminated"] = headers[block.size()] == u'\0';
  call.numbers["modifiers"] = modifiers;
  Expect(request, Kind::kRequest, "WinHttpAddRequestHeaders");
  return !Fails("WinHttpAddRequestHeaders");
}

bool RecordingTransport::WinHttpSendRequest(HINTERNET request, const char16_t* headers,
                                            DWORD headersLength, const void* optional,
                                            DWORD optionalLength, DWORD totalLength,
                                            std::uintptr_t context) {
  RecordedCall& call = Record("WinHttpSendRequest", request);
  call.strings["headers"] = Copy(headers);
  call.numbers["headersLength"] = headersLength;
  // The body is copied only from a non-null buffer. The length is recorded either way.
  if (optional != nullptr) {
    call.body = std::string(static_cast<const char*>(optional), optionalLength);
  }
  call.numbers["optionalLength"] = optionalLength;
  call.numbers["totalLength"] = totalLength;
  call.numbers["context"] = static_cast<std::int64_t>(context);
  Expect(request, Kind::kRequest, "WinHttpSendRequest");
  return !Fails("WinHttpSendRequest");
}

bool RecordingTransport::WinHttpReceiveResponse(HINTERNET request, void* reserved) {
  RecordedCall& call = Record("WinHttpReceiveResponse", request);
  call.numbers["reservedGiven"] = reserved != nullptr;
  Expect(request, Kind::kRequest, "WinHttpReceiveResponse");
  return !Fails("WinHttpReceiveResponse");
}

bool RecordingTransport::WinHttpQueryDataAvailable(HINTERNET request,
                                                   DWORD* numberOfBytesAvailable) {
  Record("WinHttpQueryDataAvailable", request);
  Expect(request, Kind::kRequest, "WinHttpQueryDataAvailable");
  if (Fails("WinHttpQueryDataAvailable")) return false;
  *numberOfBytesAvailable =
      nextChunk_ < reply_.bodyChunks.size()
          ? static_cast<DWORD>(reply_.bodyChunks[nextChunk_].size() - chunkOffset_)
          : 0;
  return true;
}

bool RecordingTransport::WinHttpReadData(HINTERNET request, void* buffer, DWORD numberOfBytesToRead,
                                         DWORD* numberOfBytesRead) {
  RecordedCall& call = Record("WinHttpReadData", request);
  call.numbers["numberOfBytesToRead"] = numberOfBytesToRead;
  Expect(request, Kind::kRequest, "WinHttpReadData");
  // The scripted failure fires once exactly readFailsAfterChunks chunks have been fully read. With
  // chunks "ab" and "cd" and a value of 1, reading "ab" succeeds and the next read fails. A
  // failure set by FailCall is checked first and wins.
  const bool scriptedFailure = reply_.readFailsAfterChunks.has_value() &&
                               static_cast<std::size_t>(*reply_.readFailsAfterChunks) == nextChunk_;
  if (Fails("WinHttpReadData")) return false;
  if (scriptedFailure) {
    lastError_ = reply_.readFailure;
    return false;
  }
  DWORD count = 0;
  if (nextChunk_ < reply_.bodyChunks.size()) {
    // A read smaller than the chunk leaves its rest for the next round, as a real body's would.
    const std::string& chunk = reply_.bodyChunks[nextChunk_];
    count = std::min(numberOfBytesToRead, static_cast<DWORD>(chunk.size() - chunkOffset_));
    std::memcpy(buffer, chunk.data() + chunkOffset_, count);
    chunkOffset_ += count;
    if (chunkOffset_ == chunk.size()) {
      ++nextChunk_;
      chunkOffset_ = 0;
    }
  }
  *numberOfBytesRead = count;
  return true;
}

// The byte-length protocol: a missing or short buffer fails and is told the size needed, NUL
// included; a large enough one gets the block with its NUL and the length without it.
bool RecordingTransport::WinHttpQueryHeaders(HINTERNET request, DWORD infoLevel,
                                             const char16_t* name, void* buffer,
                                             DWORD* bufferLength, DWORD* index) {
  RecordedCall& call = Record("WinHttpQueryHeaders", request);
  call.numbers["infoLevel"] = infoLevel;
  call.strings["name"] = Copy(name);
  call.numbers["bufferGiven"] = buffer != nullptr;
  call.numbers["bufferLength"] = *bufferLength;
  call.numbers["index"] = index != nullptr ? static_cast<std::int64_t>(*index) : -1;
  Expect(request, Kind::kRequest, "WinHttpQueryHeaders");
  if (Fails("WinHttpQueryHeaders")) {
    *bufferLength = 0;
    return false;
  }
  // The Content-Length query answers with an 8-byte number taken from the canned block, or
  // HEADER_NOT_FOUND when DeclaredLength finds none.
  if (infoLevel ==
      (platform::WINHTTP_QUERY_CONTENT_LENGTH | platform::WINHTTP_QUERY_FLAG_NUMBER64)) {
    const std::optional<std::uint64_t> length = DeclaredLength(reply_.headerBlock);
    if (!length) return Fail(platform::ERROR_WINHTTP_HEADER_NOT_FOUND);
    if (buffer == nullptr || *bufferLength < sizeof *length) {
      *bufferLength = sizeof *length;
      return Fail(platform::ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, &*length, sizeof *length);
    *bufferLength = sizeof *length;
    return true;
  }
  const std::u16string block = Utf8ToUtf16(reply_.headerBlock);
  // The size is in bytes of UTF-16 text, NUL included. A 6-character block "A: b\r\n" needs 14
  // bytes, and success reports 12.
  const auto needed = static_cast<DWORD>((block.size() + 1) * sizeof(char16_t));
  if (buffer == nullptr || *bufferLength < needed) {
    *bufferLength = needed;
    return Fail(platform::ERROR_INSUFFICIENT_BUFFER);
  }
  std::memcpy(buffer, block.c_str(), needed);
  *bufferLength = needed - sizeof(char16_t);
  return true;
}

bool RecordingTransport::WinHttpCloseHandle(HINTERNET handle) {
  Record("WinHttpCloseHandle", handle);
  const auto it = handles_.find(handle);
  // Closing a handle that was never opened (null) is allowed and does nothing.
  if (handle == nullptr) return Fail(platform::ERROR_INVALID_HANDLE);
  // Handles stay in handles_ after closing, so an unknown handle and a second close are told
  // apart, and each adds its own fault.
  if (it == handles_.end()) {
    faults_.push_back("unknown handle closed");
    return Fail(platform::ERROR_INVALID_HANDLE);
  }
  if (!it->second.open) {
    faults_.push_back(std::string(KindName(static_cast<int>(it->second.kind))) +
                      " handle closed twice");
    return Fail(platform::ERROR_INVALID_HANDLE);
  }
  it->second.open = false;
  closed_.push_back(it->second.kind);
  return true;
}

}  // namespace vantorel::test
