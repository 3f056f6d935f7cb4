// The reference of bench/memory_at_rest.sh: a bare program that makes the tool's request with
// libcurl alone, and reports what that costs it in memory.
//
//   bare_curl_memory URL COUNT
//
// It links libcurl as the tool does and initialises it only for the first GET, as the tool does.
// It takes its own figures from /proc/self/smaps_rollup after start, after the first GET and after
// COUNT GETs (each with a fresh easy handle, certificates not checked, the body kept only until
// the next GET), and prints one line each, "FIGURE RSS_KIB PSS_KIB ANONYMOUS_KIB", then one line
// "moved NAME +KIB ..." with the mappings whose Rss moved by 64 KiB or more from start to the
// end. Exits 1 when a GET fails. Single-threaded; loopback only (the caller gives the address).
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

struct Figure {
  long rss = 0;
  long pss = 0;
  long anonymous = 0;
};

Figure Rollup() {
  Figure figure;
  std::ifstream in("/proc/self/smaps_rollup");
  std::string key;
  long value = 0;
  std::string unit;
  while (in >> key) {
    if (key == "Rss:" || key == "Pss:" || key == "Anonymous:") {
      in >> value >> unit;
      if (key == "Rss:") figure.rss = value;
      if (key == "Pss:") figure.pss = value;
      if (key == "Anonymous:") figure.anonymous = value;
    } else {
      std::string rest;
      std::getline(in, rest);
    }
  }
  return figure;
}

// Rss by mapped file; anonymous mappings under "[anonymous]".
std::map<std::string, long> RssByMapping() {
  std::map<std::string, long> rss;
  std::ifstream in("/proc/self/smaps");
  std::string line;
  std::string name;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string first;
    fields >> first;
    if (first == "Rss:") {
      long value = 0;
      fields >> value;
      rss[name] += value;
    } else if (first.find('-') != std::string::npos && first.back() != ':') {
      std::string permissions, offset, device, inode;
      fields >> permissions >> offset >> device >> inode;
      std::getline(fields >> std::ws, name);
      if (name.empty()) name = "[anonymous]";
    }
  }
  return rss;
}

void Print(const char* label, const Figure& figure) {
  std::printf("%s %ld %ld %ld\n", label, figure.rss, figure.pss, figure.anonymous);
}

size_t Keep(char* data, size_t size, size_t count, void* body) {
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

bool Get(const char* url, std::string& body) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy(curl_easy_init(),
                                                                 &curl_easy_cleanup);
  if (!easy) return false;
  body.clear();
  curl_easy_setopt(easy.get(), CURLOPT_URL, url);
  curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy.get(), CURLOPT_SSL_VERIFYHOST, 0L);
  curl_easy_setopt(easy.get(), CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy.get(), CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Keep);
  curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &body);
  long status = 0;
  return curl_easy_perform(easy.get()) == CURLE_OK &&
         curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status) == CURLE_OK &&
         status == 200;
}

}  // namespace

int main(int argc, char** argv) {
  char* end = nullptr;
  const long count = argc == 3 ? std::strtol(argv[2], &end, 10) : 0;
  if (argc != 3 || end == argv[2] || *end != '\0' || count < 1) {
    std::fprintf(stderr, "usage: bare_curl_memory URL COUNT\n");
    return 2;
  }
  const char* url = argv[1];
  const std::map<std::string, long> before = RssByMapping();
  Print("start", Rollup());
  if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
  std::string body;
  for (long i = 1; i <= count; ++i) {
    if (!Get(url, body)) {
      std::fprintf(stderr, "bare_curl_memory: GET %ld of %s failed\n", i, url);
      return 1;
    }
    if (i == 1) Print("first", Rollup());
  }
  Print("last", Rollup());
  std::printf("moved");
  for (const auto& [name, rss] : RssByMapping()) {
    const auto found = before.find(name);
    const long moved = rss - (found == before.end() ? 0 : found->second);
    if (moved >= 64 || moved <= -64) std::printf(" %s %+ld", name.c_str(), moved);
  }
  std::printf("\n");
  curl_global_cleanup();
  return 0;
}
