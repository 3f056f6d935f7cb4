// The desktop's files on GLib: the XDG configuration folder, g_file_get_contents and GKeyFile.
#include "platform/window/desktop_files.h"

#include <glib.h>

#include <memory>
#include <string>
#include <utility>

#include "platform/window/gtk/glib_handles.h"

namespace vantorel::platform {

using glib::Error;
using glib::OwnedText;

struct KeyFile::Impl {
  glib::OwnedKeyFile file;
};

// g_build_filename joins the configuration folder, the program and the file with the path
// separator. The names are copied to strings first because a string_view need not end in a null.
// For example, /home/u/.config, "app" and "settings.ini" give /home/u/.config/app/settings.ini.
std::string UserConfigFilePath(std::string_view program, std::string_view file) {
  const std::string programName(program);
  const std::string fileName(file);
  const OwnedText path(
      g_build_filename(g_get_user_config_dir(), programName.c_str(), fileName.c_str(), nullptr));
  return path.get();
}

WholeFile ReadWholeFile(const std::string& path) {
  gchar* raw = nullptr;
  gsize length = 0;
  GError* rawError = nullptr;
  WholeFile whole;
  if (!g_file_get_contents(path.c_str(), &raw, &length, &rawError)) {
    const Error error(rawError);
    // Only a file that is not there leaves `found` false with no error. Every other failure counts
    // as found and carries GLib's message.
    if (g_error_matches(error.get(), G_FILE_ERROR, G_FILE_ERROR_NOENT)) return whole;
    whole.found = true;
    whole.error = error->message;
    return whole;
  }
  // OwnedText frees GLib's buffer after the copy. `length` is used rather than the null ending, so
  // a file with zero bytes inside is copied whole.
  const OwnedText content(raw);
  whole.found = true;
  whole.content.assign(content.get(), length);
  return whole;
}

std::optional<KeyFile> KeyFile::Parse(std::string_view text, std::string* message) {
  auto impl = std::make_unique<Impl>();
  impl->file.reset(g_key_file_new());
  GError* raw = nullptr;
  // The size is passed, so the text need not end in a null.
  if (g_key_file_load_from_data(impl->file.get(), text.data(), text.size(), G_KEY_FILE_NONE,
                                &raw)) {
    return KeyFile(std::move(impl));
  }
  const Error error(raw);
  // On success `message` is left as the caller had it.
  if (message != nullptr) *message = error->message;
  return std::nullopt;
}

KeyFile::KeyFile(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
KeyFile::KeyFile(KeyFile&&) noexcept = default;
KeyFile& KeyFile::operator=(KeyFile&&) noexcept = default;
KeyFile::~KeyFile() = default;

std::optional<std::string> KeyFile::RawValue(std::string_view group, std::string_view key) const {
  const std::string groupName(group);
  const std::string keyName(key);
  const OwnedText value(
      g_key_file_get_value(impl_->file.get(), groupName.c_str(), keyName.c_str(), nullptr));
  if (!value) return std::nullopt;
  return std::string(value.get());
}

KeyFile::StringValue KeyFile::ReplaceAndReadString(std::string_view group, std::string_view key,
                                                   std::string_view raw) {
  const std::string groupName(group);
  const std::string keyName(key);
  const std::string rawValue(raw);
  // set_value stores `raw` unread and makes the group and key when they are absent. The
  // replacement stays in the file even when reading it fails.
  g_key_file_set_value(impl_->file.get(), groupName.c_str(), keyName.c_str(), rawValue.c_str());
  GError* rawError = nullptr;
  const OwnedText value(
      g_key_file_get_string(impl_->file.get(), groupName.c_str(), keyName.c_str(), &rawError));
  // Error frees the GError, and the value is left empty.
  if (rawError != nullptr) return {{}, Error(rawError)->message};
  return {value.get(), {}};
}

}  // namespace vantorel::platform
