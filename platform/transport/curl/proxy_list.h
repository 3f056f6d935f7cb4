// The proxy of a named-proxy session: which entry of the session's proxy list, if any, a request
// goes through, given its scheme and host and the session's bypass list. Part of the libcurl
// backend: the system's own HTTP interface reads its proxy lists itself, so a Windows build would
// not use this.
//
// Lists are UTF-8, entries separated by ";", ",", blanks or tabs. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::platform::curl_backend {

// Wildcard match, "*" standing for any run of characters, ignoring ASCII case.
bool WildcardMatch(std::string_view pattern, std::string_view text);

// The non-empty entries of a list, in order.
std::vector<std::string_view> SplitList(std::string_view list);

// The proxy ("host:port") that a request to `host` with this scheme goes through; none when the
// list has no entry for the scheme or the bypass list names the host ("*" wildcards, "<local>"
// for names without a dot or colon). Entries are "[scheme=][http://]host[:port]"; an entry
// without a scheme serves both, "http=" only plain and "https=" only secure requests; the first
// entry that serves the request wins.
std::optional<std::string> ChooseProxy(std::string_view proxyList, std::string_view bypassList,
                                       bool secure, std::string_view host);

}  // namespace vantorel::platform::curl_backend
