// The resolve benchmark's bound: the bare window whose 解析 button makes one GET of the address
// given (a fresh libcurl easy handle, the tool's TLS settings, as bare_curl_get makes it) and
// appends a line and the reply to the output box, in the click's handler on the GUI thread. What
// it takes from click to text is what any toolkit program takes here: the click's way through the
// X server, the request, and one redraw.
#include <curl/curl.h>
#include <gtkmm.h>

#include <cstdio>
#include <string>

#include "bench/bare_get.h"
#include "bench/bare_window.h"

namespace {

std::string Get(const char* address) {
  CURL* easy = curl_easy_init();
  if (easy == nullptr) return "no handle";
  std::string body;
  vantorel::bench::SetUpBareGet(easy, address, &body);
  if (curl_easy_perform(easy) != CURLE_OK) body = "failed";
  curl_easy_cleanup(easy);
  return body;
}

}  // namespace

int main(int argc, char** argv) {
  Gtk::Main toolkit(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: bare_resolve_window ADDRESS\n");
    return 2;
  }
  curl_global_init(CURL_GLOBAL_DEFAULT);
  vantorel::bench::BareWindow window;
  const std::string address = argv[1];
  window.Button().signal_clicked().connect([&] {
    const std::string reply = Get(address.c_str());
    Glib::RefPtr<Gtk::TextBuffer> buffer = window.Output().get_buffer();
    buffer->place_cursor(buffer->insert(buffer->end(), "2026年1月1日\r\n" + reply + "\r\n"));
    window.Output().scroll_to(buffer->get_insert());
  });
  window.show_all();
  Gtk::Main::run(window);
  curl_global_cleanup();
  return 0;
}
