// The command line of vantorel-fetch: one address and one option per optional input of
// AccessPage, read into FetchOptions, and FetchOptions turned into AccessPage's parameters.
//
// Arguments are UTF-8, as the terminal gives them. Parsing only reads its arguments; turning the
// options into parameters converts the texts to code page 936 and reads the post file. Neither
// throws: a usage error comes back as a one-line message. Safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "http/access_page.h"

namespace vantorel::tools {

// What the command line asks for, texts still in UTF-8. Repeating an option keeps its last value.
struct FetchOptions {
  std::string url;
  std::int32_t method = 0;              // --method N
  std::string postText;                 // --post TEXT
  std::optional<std::string> postFile;  // --post-file FILE: its bytes are the body
  std::string submittedCookies;         // --cookies TEXT
  std::string returnedCookies;          // --returned-cookies TEXT: the initial value
  std::string extraHeaders;             // --headers TEXT, each "\r\n" of it made CR LF
  bool noRedirect = false;              // --no-redirect
  std::string userName;                 // --user
  std::string password;                 // --password
  std::string proxy;                    // --proxy
  std::string proxyUser;                // --proxy-user
  std::string proxyPassword;            // --proxy-password
  std::int32_t timeoutSeconds = 0;      // --timeout SECONDS
  bool mergeReturnedCookies = true;     // --no-merge clears it
  bool addDefaultHeaders = true;        // --no-default-headers clears it
  bool normalizeNames = true;           // --no-normalize clears it
  // --max-body BYTES
  std::int64_t maxBodyBytes = kDefaultMaxBodyBytes;

  friend bool operator==(const FetchOptions&, const FetchOptions&) = default;
};

struct CommandLine {
  enum class Kind { kFetch, kHelp, kUsageError };
  Kind kind = Kind::kUsageError;
  FetchOptions options;  // for kFetch
  std::string error;     // for kUsageError: one line, without the program name
};

// Reads the arguments that follow the program name. Options and the address may come in any
// order; an option's value is the next argument, whatever it looks like. Errors: an unknown
// option, a missing value, a number that is not a whole 32-bit integer, a byte count that is not a
// whole number from 0 to 2^63 - 1, no address or a second one. "--help" or "-h" anywhere asks for
// the usage text.
CommandLine ParseFetchCommandLine(std::span<const std::string_view> arguments);

// The usage text, several lines ending in a line break.
std::string FetchUsage();

// AccessPage's inputs for the options (the outputs are left for the caller to point at its
// variables). Texts go to code page 936; the post file is read whole, and a file that cannot be
// read gives nothing, with the reason in `error`.
std::optional<AccessPageParameters> ToAccessPageParameters(const FetchOptions& options,
                                                           std::string& error);

}  // namespace vantorel::tools
