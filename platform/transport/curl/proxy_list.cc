#include "platform/transport/curl/proxy_list.h"

#include "platform/codepage/ascii.h"

namespace vantorel::platform::curl_backend {

bool WildcardMatch(std::string_view pattern, std::string_view text) {
  if (pattern.empty()) return text.empty();
  if (pattern.front() == '*') {
    // A star tries every run length from zero up to the rest of the text; e.g. "*.net" against
    // "a.net" succeeds at skip 1.
    for (std::size_t skip = 0; skip <= text.size(); ++skip) {
      if (WildcardMatch(pattern.substr(1), text.substr(skip))) return true;
    }
    return false;
  }
  if (text.empty() || FoldAscii(pattern.front()) != FoldAscii(text.front())) return false;
  return WildcardMatch(pattern.substr(1), text.substr(1));
}

std::vector<std::string_view> SplitList(std::string_view list) {
  std::vector<std::string_view> entries;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find_first_of("; \t,", start);
    if (end == std::string_view::npos) end = list.size();
    // Doubled separators, or one at either end, give empty runs, which are dropped: "a;;b," yields
    // "a" and "b".
    if (end > start) entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

std::optional<std::string> ChooseProxy(std::string_view proxyList, std::string_view bypassList,
                                       bool secure, std::string_view host) {
  for (const std::string_view entry : SplitList(bypassList)) {
    if (entry == "<local>") {
      // "<local>" bypasses only plain names: "intranet" goes direct, while "intranet.example" and
      // IPv6 literals do not.
      if (host.find('.') == std::string_view::npos && host.find(':') == std::string_view::npos) {
        return std::nullopt;
      }
    } else if (WildcardMatch(entry, host)) {
      return std::nullopt;
    }
  }
  for (std::string_view entry : SplitList(proxyList)) {
    const std::size_t equals = entry.find('=');
    if (equals != std::string_view::npos) {
      const std::string_view key = entry.substr(0, equals);
      // A keyed entry for the other scheme is passed over, so a later entry may still serve the
      // request.
      if (!EqualsIgnoringAsciiCase<char>(key, secure ? "https" : "http")) continue;
      entry.remove_prefix(equals + 1);
    }
    if (EqualsIgnoringAsciiCase<char>(entry.substr(0, 7), "http://")) entry.remove_prefix(7);
    while (!entry.empty() && entry.back() == '/') entry.remove_suffix(1);
    if (entry.empty() || entry.find("://") != std::string_view::npos) continue;
    return std::string(entry);
  }
  return std::nullopt;
}

}  // namespace vantorel::platform::curl_backend
