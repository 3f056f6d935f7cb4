// One AccessPage call made for vantorel-fetch, and its report: the result and every output of the
// call as one JSON object in UTF-8.
//
// PerformFetch blocks while the request runs (as AccessPage does); the rest is pure. The report
// replaces a byte that is not UTF-8 instead of failing on it; what else the JSON library might
// throw (running out of memory) is left to the program's edge, main, to catch. Use from one thread
// per call.
#pragma once

#include <string>

#include "http/access_page.h"
#include "text/bytes.h"
#include "text/text.h"
#include "tools/fetch_options.h"

namespace vantorel::tools {

// The caller-side variables of one call, as AccessPage left them.
struct FetchOutputs {
  Text pageText;  // the result
  Text statusText;
  Text failureDetail;     // empty unless a transport step failed
  Text responseHeaders;   // empty unless the response's header block was read
  Text returnedCookies;   // started from --returned-cookies
  Text submittedCookies;  // started from --cookies; rewritten by a merge
  bool redirectLocationWritten = false;
  Text redirectLocation;
  Bytes responseBytes;
};

// Runs AccessPage with `parameters` (inputs as ToAccessPageParameters made them), pointing every
// output at a variable of the result; the two cookie texts start from the options' values.
FetchOutputs PerformFetch(AccessPageParameters parameters, const FetchOptions& options);

// Whether a response arrived: its header block, which always holds at least the status line, was
// read. Every failure before that (700 to 712) leaves it unwritten.
bool ResponseArrived(const FetchOutputs& outputs);

// Whether a response arrived and its body was read whole: the status text is the status line's.
// A body that broke off or passed the limit leaves the 713 text there instead.
bool ResponseComplete(const FetchOutputs& outputs);

// The JSON object, pretty-printed, ending in a line break. Keys in this order: pageText,
// statusText, failureDetail, responseHeaders, returnedCookies, submittedCookies, redirectLocation
// (null when the call did not write it), responseBytes (Base64), responseBytesLength. Texts are
// converted from code page 936 to UTF-8.
std::string FetchReportJson(const FetchOutputs& outputs);

}  // namespace vantorel::tools
