// The text work of the WinHTTP backend that needs no system call: the checks the interface makes
// on what a caller passes (header lines, verbs, host names), the object name as it goes on the
// wire, and the response head read back into the interface's terms (the final head's block, its
// status and the body length it declares).
//
// Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::platform::winhttp_backend {

// Splits a header block into its lines (at CR LF, and at a lone CR or LF, which could otherwise
// reach the wire as a line break of their own) and checks each: empty and blank lines are
// skipped; every other line needs a name without blanks or control characters and a ":"; values
// may hold no control character but tab. The lines come back as typed; none when any line fails.
std::optional<std::vector<std::u16string>> WireHeaderLines(std::u16string_view block);

// A verb is one token: no blanks, no control characters, no separators.
bool IsToken(std::u16string_view text);

// Whether the server name names a host and nothing more: a host name, an IPv4 address or an IPv6
// literal, bracketed or not. Nothing that would end the host in an address or change it passes.
bool IsServerName(std::u16string_view name);

// The object name as it goes on the wire, one unit per byte: its UTF-8 with blanks, control
// bytes, bytes of non-ASCII characters and "#" escaped as %XX, and nothing else changed ("%" and
// dot segments stay). A "#" is the object name's own text (an address pasted into a query, with
// more of the query after it), not a fragment to cut off.
std::u16string WireObjectName(std::u16string_view object);

// A response head's bytes (lines ended by CR LF) as the interface gives the raw header block: each
// line read as UTF-8 where it is valid UTF-8, else as code page 936, each ended by CR LF.
std::u16string DecodeHeadBlock(std::string_view head);

// The status code on the head's first line; 0 when there is none.
int StatusCode(std::u16string_view block);

// The body length a head declares in its Content-Length line: its value when it is a plain
// decimal number and no Transfer-Encoding line says the body is delimited otherwise; none else.
std::optional<std::uint64_t> DeclaredBodyLength(std::u16string_view block);

}  // namespace vantorel::platform::winhttp_backend
