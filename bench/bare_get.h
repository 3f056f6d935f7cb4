// The resolve benchmark's bare GET: how bare_curl_get and bare_resolve_window set up the libcurl
// easy handle for their one GET, so that the reference and the bound ask exactly alike. The TLS
// settings are the tool's requests' own (no certificate or host name check, no revocation check),
// with a 30 s limit, and the reply's body is appended to the string given.
//
// Header-only; the handle and the body belong to the caller, on whatever thread makes the GET.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <string>

namespace vantorel::bench {

inline std::size_t KeepBareBody(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

inline void SetUpBareGet(CURL* easy, const char* address, std::string* body) {
  curl_easy_setopt(easy, CURLOPT_URL, address);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &KeepBareBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(body));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
}

}  // namespace vantorel::bench
