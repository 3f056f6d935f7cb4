#include "tools/fetch_options.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <span>
#include <vector>

#include "platform/codepage/code_page_strings.h"
#include "platform/console/input_file.h"
#include "text/code_page_conversion.h"

namespace vantorel::tools {
namespace {

enum class Target {
  kMethod,
  kPostText,
  kPostFile,
  kCookies,
  kReturnedCookies,
  kHeaders,
  kNoRedirect,
  kUser,
  kPassword,
  kProxy,
  kProxyUser,
  kProxyPassword,
  kTimeout,
  kNoMerge,
  kNoDefaultHeaders,
  kNoNormalize,
  kMaxBody,
};

struct OptionEntry {
  std::string_view name;
  Target target;
  bool takesValue;
};

constexpr OptionEntry kOptions[] = {
    {"--method", Target::kMethod, true},
    {"--post", Target::kPostText, true},
    {"--post-file", Target::kPostFile, true},
    {"--cookies", Target::kCookies, true},
    {"--returned-cookies", Target::kReturnedCookies, true},
    {"--headers", Target::kHeaders, true},
    {"--no-redirect", Target::kNoRedirect, false},
    {"--user", Target::kUser, true},
    {"--password", Target::kPassword, true},
    {"--proxy", Target::kProxy, true},
    {"--proxy-user", Target::kProxyUser, true},
    {"--proxy-password", Target::kProxyPassword, true},
    {"--timeout", Target::kTimeout, true},
    {"--no-merge", Target::kNoMerge, false},
    {"--no-default-headers", Target::kNoDefaultHeaders, false},
    {"--no-normalize", Target::kNoNormalize, false},
    {"--max-body", Target::kMaxBody, true},
};

// A whole decimal number that fits 32 bits, with an optional "-"; nothing else around it.
std::optional<std::int32_t> ParseNumber(std::string_view text) {
  std::int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// A whole decimal number of bytes, 0 or more, that fits 63 bits; nothing else around it.
std::optional<std::int64_t> ParseByteCount(std::string_view text) {
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || value < 0) return std::nullopt;
  return value;
}

// A shell cannot easily pass CR LF inside an argument, so the four characters \r\n stand for it.
std::string CrLfFromEscapes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text.substr(i, 4) == R"(\r\n)") {
      out += "\r\n";
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

// An argument as it may appear inside a one-line message: control characters become "?".
std::string Shown(std::string_view argument) {
  std::string shown(argument);
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

CommandLine UsageError(std::string message) {
  CommandLine line;
  line.kind = CommandLine::Kind::kUsageError;
  line.error = std::move(message);
  return line;
}

// The file's bytes, or nothing with the reason in `error`.
std::optional<Bytes> ReadFileBytes(const std::string& path, std::string& error) {
  std::string why;
  std::optional<platform::InputFile> file = platform::InputFile::Open(path, why);
  if (!file) {
    error = "cannot open post file " + Shown(path) + ": " + why;
    return std::nullopt;
  }
  // Read straight into the body, with room for a regular file's size made at once: a file of
  // gigabytes is neither copied piece by piece nor moved as the buffer grows.
  constexpr std::int64_t kPiece = 1 << 20;
  Bytes bytes;
  if (const std::optional<std::int64_t> size = file->RegularFileSize()) {
    bytes.Reserve(*size + kPiece);
  }
  while (true) {
    const std::int64_t before = bytes.Size();
    std::uint8_t* piece = bytes.Extend(kPiece);
    const std::int64_t count = file->Read(piece, kPiece, why);
    bytes.Truncate(before + std::max<std::int64_t>(count, 0));
    if (count == 0) break;
    if (count < 0) {
      error = "cannot read post file " + Shown(path) + ": " + why;
      return std::nullopt;
    }
  }
  return bytes;
}

// What a step of reading the command line leaves: nothing when it went through, or the one-line
// usage error that ends the reading.
using UsageProblem = std::optional<std::string>;

// The address, given once and as UTF-8.
UsageProblem TakeAddress(std::string_view argument, FetchOptions& options, bool& haveUrl) {
  if (haveUrl) return "more than one address: " + Shown(argument);
  if (!platform::IsValidUtf8(argument)) return "the address is not valid UTF-8";
  options.url = std::string(argument);
  haveUrl = true;
  return std::nullopt;
}

// The entry of the option an argument names, or nothing for a name no option has.
const OptionEntry* FindOption(std::string_view argument) {
  const OptionEntry* entry = nullptr;
  for (const OptionEntry& candidate : kOptions) {
    if (candidate.name == argument) entry = &candidate;
  }
  return entry;
}

// A number option's value, read into its field: a 32-bit whole number for --method and
// --timeout, a byte count for --max-body.
UsageProblem StoreNumber(FetchOptions& options, Target target, std::string_view argument,
                         std::string_view value) {
  if (target == Target::kMaxBody) {
    const std::optional<std::int64_t> bytes = ParseByteCount(value);
    if (!bytes) {
      return "option " + std::string(argument) + " needs a whole number of bytes, not \"" +
             Shown(value) + "\"";
    }
    options.maxBodyBytes = *bytes;
    return std::nullopt;
  }
  const std::optional<std::int32_t> number = ParseNumber(value);
  if (!number) {
    return "option " + std::string(argument) + " needs a whole number, not \"" + Shown(value) +
           "\"";
  }
  (target == Target::kMethod ? options.method : options.timeoutSeconds) = *number;
  return std::nullopt;
}

// The field a text option's value goes to as given, or nothing for any other option.
std::string* TextField(FetchOptions& options, Target target) {
  switch (target) {
    case Target::kPostText:
      return &options.postText;
    case Target::kCookies:
      return &options.submittedCookies;
    case Target::kReturnedCookies:
      return &options.returnedCookies;
    case Target::kUser:
      return &options.userName;
    case Target::kPassword:
      return &options.password;
    case Target::kProxy:
      return &options.proxy;
    case Target::kProxyUser:
      return &options.proxyUser;
    case Target::kProxyPassword:
      return &options.proxyPassword;
    default:
      return nullptr;
  }
}

// An option's value stored where it belongs, or the switch without a value set.
UsageProblem StoreOption(FetchOptions& options, Target target, std::string_view argument,
                         std::string_view value) {
  if (std::string* text = TextField(options, target)) {
    *text = value;
    return std::nullopt;
  }
  switch (target) {
    case Target::kMethod:
    case Target::kTimeout:
    case Target::kMaxBody:
      return StoreNumber(options, target, argument, value);
    case Target::kPostFile:
      options.postFile = std::string(value);
      break;
    case Target::kHeaders:
      options.extraHeaders = CrLfFromEscapes(value);
      break;
    case Target::kNoRedirect:
      options.noRedirect = true;
      break;
    case Target::kNoMerge:
      options.mergeReturnedCookies = false;
      break;
    case Target::kNoDefaultHeaders:
      options.addDefaultHeaders = false;
      break;
    case Target::kNoNormalize:
      options.normalizeNames = false;
      break;
    default:  // the texts, stored above
      break;
  }
  return std::nullopt;
}

// The option at arguments[i], with the value that follows it when it takes one: `i` then moves
// on to the value.
UsageProblem TakeOption(std::span<const std::string_view> arguments, std::size_t& i,
                        FetchOptions& options) {
  const std::string_view argument = arguments[i];
  const OptionEntry* entry = FindOption(argument);
  if (entry == nullptr) return "unknown option " + Shown(argument);
  std::string_view value;
  if (entry->takesValue) {
    if (i + 1 >= arguments.size()) return "option " + std::string(argument) + " needs a value";
    value = arguments[++i];
    // Texts go out in code page 936: ill-formed UTF-8 would be sent with "?" in its place,
    // which can move where a query starts. A file name is the file system's bytes, not text.
    if (entry->target != Target::kPostFile && !platform::IsValidUtf8(value)) {
      return "option " + std::string(argument) + " is not valid UTF-8";
    }
  }
  return StoreOption(options, entry->target, argument, value);
}

}  // namespace

CommandLine ParseFetchCommandLine(std::span<const std::string_view> arguments) {
  CommandLine line;
  bool haveUrl = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string_view argument = arguments[i];
    if (argument == "--help" || argument == "-h") {
      line.kind = CommandLine::Kind::kHelp;
      return line;
    }
    // A lone "-" or anything not starting with "-" is the address.
    const bool isAddress = argument.size() < 2 || argument.front() != '-';
    UsageProblem problem = isAddress ? TakeAddress(argument, line.options, haveUrl)
                                     : TakeOption(arguments, i, line.options);
    if (problem) return UsageError(std::move(*problem));
  }
  if (!haveUrl) return UsageError("no address given");
  line.kind = CommandLine::Kind::kFetch;
  return line;
}

std::string FetchUsage() {
  return "usage: vantorel-fetch [options] URL\n"
         "Makes one request with AccessPage and prints its result and outputs as one JSON object.\n"
         "Texts are UTF-8; they go out in code page 936.\n"
         "  --method N              index into GET POST HEAD PUT OPTIONS DELETE TRACE CONNECT\n"
         "  --post TEXT             request body as text\n"
         "  --post-file FILE        request body as the file's bytes; a non-empty file wins\n"
         "  --cookies TEXT          cookies to submit (\"a=1; b=2\")\n"
         "  --returned-cookies TEXT initial value that collected cookies are appended to\n"
         "  --headers TEXT          own header lines, separated by the four characters \\r\\n\n"
         "  --no-redirect           do not follow redirects\n"
         "  --user NAME, --password TEXT             Basic credentials for the server\n"
         "  --proxy HOST:PORT, --proxy-user NAME, --proxy-password TEXT\n"
         "  --timeout SECONDS       per phase (the whole request at most four times it);\n"
         "                          less than 1 means 30\n"
         "  --no-merge              do not merge collected cookies with the submitted ones\n"
         "  --no-default-headers    send no default header lines\n"
         "  --no-normalize          keep header names as typed\n"
         "  --max-body BYTES        the most response body bytes kept (default " +
         std::to_string(kDefaultMaxBodyBytes) +
         ");\n"
         "                          a body going on past them is read no further and fails (713)\n"
         "Exit status: 0 a response arrived and its body was read whole, 1 the request failed\n"
         "(before the response, or its body broke off or passed --max-body: failureDetail says\n"
         "why), 2 usage error.\n";
}

std::optional<AccessPageParameters> ToAccessPageParameters(const FetchOptions& options,
                                                           std::string& error) {
  AccessPageParameters p;
  p.url = TextFromUtf8(options.url);
  p.method = options.method;
  p.postText = TextFromUtf8(options.postText);
  p.extraHeaders = TextFromUtf8(options.extraHeaders);
  p.noRedirect = options.noRedirect;
  p.userName = TextFromUtf8(options.userName);
  p.password = TextFromUtf8(options.password);
  p.proxy = TextFromUtf8(options.proxy);
  p.proxyUser = TextFromUtf8(options.proxyUser);
  p.proxyPassword = TextFromUtf8(options.proxyPassword);
  p.timeoutSeconds = options.timeoutSeconds;
  p.mergeReturnedCookies = options.mergeReturnedCookies;
  p.addDefaultHeaders = options.addDefaultHeaders;
  p.normalizeNames = options.normalizeNames;
  p.maxBodyBytes = options.maxBodyBytes;
  if (options.postFile) {
    std::optional<Bytes> body = ReadFileBytes(*options.postFile, error);
    if (!body) return std::nullopt;
    p.postBytes = std::move(*body);
  }
  return p;
}

}  // namespace vantorel::tools
