// The request header block: the caller's own header lines, the default header set and the
// submitted cookies, assembled into the one block the transport adds to a request.
//
// A header block is lines of the form "Name: value" separated by CR LF; whether the last line
// ends in CR LF depends on the step that built it, and every reader accepts both. Names and values
// are code-page-936 text, sent as typed.
//
// Pure functions over texts; safe on any thread.
#pragma once

#include <cstdint>

#include "text/text.h"

namespace vantorel {

// The block for a request: `extraHeaders` first, then each default line whose marker the block
// does not hold yet (searched without case; "Content-Type:" only for method index 1), names
// normalised when asked, a "Connection: keep-alive" line removed, and the submitted cookies as a
// Cookie line unless the block already holds "Cookie:".
Text AssembleRequestHeaders(const Text& extraHeaders, std::int32_t method,
                            const Text& submittedCookies, bool addDefaultHeaders,
                            bool normalizeNames);

// The block with every name upper-cased at its first byte and after each "-" (ASCII a to z only);
// values keep their case. Lines without ":" are dropped; the result has no final CR LF.
Text NormalizeHeaderNames(const Text& block);

// The text with its first byte upper-cased when it is an ASCII letter a to z. Not called by the
// program itself (header names are normalised in one pass); the tests do.
Text CapitalizeFirst(const Text& text);

}  // namespace vantorel
