// Header text in both directions: the caller's header blocks and verb checked and turned into the
// UTF-8 lines a request sends, and the head of a response turned into the UTF-16 block that
// WinHttpQueryHeaders hands back. Part of the libcurl backend: the system's own HTTP interface
// checks and reads headers itself, so a Windows build would not use this.
//
// Nothing that could break a line or the request line on the wire gets through the checks. Pure
// functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::platform::curl_backend {

// Splits a header block into its lines (at CR LF, and at a lone CR or LF, which could otherwise
// reach the wire as a line break of their own) and checks each: empty lines are skipped; every
// other line needs a name without blanks or control characters and a ":". Values may not hold
// control characters other than tab. The lines come back as UTF-8, as typed; none when any line
// fails.
std::optional<std::vector<std::string>> ParseHeaderBlock(std::u16string_view block);

// A verb is one token: no blanks, no control characters, no separators.
bool IsToken(std::u16string_view text);

// The text without the blanks and tabs around it, as a header value is read.
std::string_view TrimBlanks(std::string_view text);

// A response head (lines ended by CR LF) as UTF-16, line by line, so that one line in another
// encoding does not spoil the others: lines that are valid UTF-8 are read as UTF-8, others as code
// page 936. Every line, the last included, ends with CR LF.
std::u16string DecodeResponseHead(std::string_view head);

// The body length a response head (lines ended by CR LF) declares in its Content-Length line: its
// value when it is a plain decimal number and no Transfer-Encoding line says the body is delimited
// otherwise; none else.
std::optional<std::uint64_t> DeclaredBodyLength(std::string_view head);

}  // namespace vantorel::platform::curl_backend
