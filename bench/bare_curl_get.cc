// The resolve benchmark's reference: one GET of the address given, with a fresh libcurl easy
// handle and the TLS settings the tool's requests use (no certificate or host name check, no
// revocation check), the body kept. A first GET warms the library up (OpenSSL's set-up); the
// second is timed and its milliseconds printed. Exits 1 when either fails.
#include <curl/curl.h>

#include <chrono>
#include <cstdio>
#include <string>

namespace {

std::size_t Keep(char* data, std::size_t size, std::size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

bool Get(const char* address) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return false;
  std::string body;
  curl_easy_setopt(easy, CURLOPT_URL, address);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE));
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Keep);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, static_cast<void*>(&body));
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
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
