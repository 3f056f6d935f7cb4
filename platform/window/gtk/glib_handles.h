// Owners of what GLib hands out (errors, strings it allocates, option contexts, key files), so
// that every path frees them once. Any thread.
#pragma once

#include <glib.h>

#include <memory>

namespace vantorel::platform::glib {

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
struct MemoryFree {
  void operator()(void* memory) const { g_free(memory); }
};
struct OptionContextFree {
  void operator()(GOptionContext* context) const { g_option_context_free(context); }
};
struct KeyFileFree {
  void operator()(GKeyFile* file) const { g_key_file_free(file); }
};

using Error = std::unique_ptr<GError, ErrorFree>;
using OwnedText = std::unique_ptr<gchar, MemoryFree>;
using OptionContext = std::unique_ptr<GOptionContext, OptionContextFree>;
using OwnedKeyFile = std::unique_ptr<GKeyFile, KeyFileFree>;

}  // namespace vantorel::platform::glib
