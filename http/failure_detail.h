// The failure detail of a page request: why the transport step that failed did so, in the
// window's language, as AccessPage hands it to the caller who asked for it.
//
// The text is the last error's code, a short phrase for it where the code is one a request meets,
// and the transport's own words on the failure in full-width parentheses:
//   12029 无法连接到服务器（Failed to connect to 127.0.0.1 port 8: Connection refused）
// A code without a phrase stands alone before the words. A last error without a code gives the
// empty text: the transport said nothing, and nothing is made up.
//
// Used by AccessPage only. Pure; any thread.
#pragma once

#include "platform/transport/http_transport.h"
#include "text/text.h"

namespace vantorel {

Text FailureDetail(const platform::LastError& error);

}  // namespace vantorel
