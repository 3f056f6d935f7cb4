// The resolve benchmark's reference: one GET of the address given, with a fresh libcurl easy
// handle and the TLS settings the tool's requests use (no certificate or host name check, no
// revocation check), the body kept. A first GET warms the library up (OpenSSL's set-up); the
// second is timed and its milliseconds printed. Exits 1 when either fails.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "bench/bare_get.h"

namespace {

bool Get(const char* address) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  std::string body;
  vantorel::bench::SetUpBareGet(easy, address, &body);
  const bool ok = curl_easy_perform(easy) == CURLE_OK && !body.empty();
  curl_easy_cleanup(easy);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_curl_get ADDRESS\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  if (!Get(argv[1])) return 1;
  const auto start = std::chrono::steady_clock::now();
  const bool ok = Get(argv[1]);
  const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;
  curl_global_cleanup();
  if (!ok) return 1;
  std::printf("%.3f\n", took.count());
  return 0;
}
