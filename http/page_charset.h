// Turning a response body into page text: the body taken as GBK, or re-decoded from the charset
// the page declares in a meta tag within its first 1024 bytes when that is not a GBK name.
//
// Runs on the GUI thread inside a page request; it enters and leaves the thread's apartment around
// its use of the automation objects and lets the GUI runtime process pending events once after a
// charset search that ran.
#pragma once

#include <string>

#include "text/bytes.h"
#include "text/regex_object.h"
#include "text/text.h"

namespace vantorel {

// The page text of `body`. `regex` is the page request's own expression object; the search leaves
// its result there.
Text DecodePageText(const Bytes& body, RegexObject& regex);

// The same for a body the caller gives up, NUL bytes and all. Where no re-decoding is needed its
// storage becomes the page text's, so a large page is never held twice; where the page is
// re-decoded it is let go as soon as the stream holds its bytes. `nulFreeBytes` tells how many
// bytes at its start the caller has already found free of NUL bytes (at most up to the first NUL).
Text DecodePageText(std::string&& body, RegexObject& regex, std::size_t nulFreeBytes = 0);

}  // namespace vantorel
