// The desktop's conventions for a program's own files, as the window backend defines them: where
// the user's settings go, reading a whole file with the system's words for why it cannot be read,
// and the desktop's key-file syntax ("[group]" lines, "key=value" lines, "#" comments, the
// escapes \s \n \t \r \\ in values).
//
// On Linux these are GLib's (the XDG base directories, g_file_get_contents, GKeyFile), so that a
// settings file reads as in every other program of the desktop, and the messages are those its
// users know, in their language. Any thread; a KeyFile is used by one thread at a time.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform {

// The path of `file` in the program's folder of the user's configuration folder
// ($XDG_CONFIG_HOME/PROGRAM/FILE, ~/.config when the variable is unset, on Linux).
std::string UserConfigFilePath(std::string_view program, std::string_view file);

struct WholeFile {
  bool found = false;  // false for a file that is not there (no error)
  std::string content;
  std::string error;  // why a file that is there cannot be read; empty when it was read
};

WholeFile ReadWholeFile(const std::string& path);

class KeyFile {
 public:
  // The text as a key file; nothing, and the parser's words in `message` when given, for a text
  // the syntax does not allow.
  static std::optional<KeyFile> Parse(std::string_view text, std::string* message = nullptr);

  KeyFile(KeyFile&&) noexcept;
  KeyFile& operator=(KeyFile&&) noexcept;
  ~KeyFile();

  // The key's value in the group as it stands in the file (escapes not read, leading blanks
  // dropped); nothing when the group or key is not there.
  std::optional<std::string> RawValue(std::string_view group, std::string_view key) const;

  struct StringValue {
    std::string value;
    std::string error;  // the parser's words when `raw` is no valid value; empty otherwise
  };
  // `raw` put in place of the key's value, then read as a string: escapes read, UTF-8 checked.
  StringValue ReplaceAndReadString(std::string_view group, std::string_view key,
                                   std::string_view raw);

 private:
  struct Impl;
  explicit KeyFile(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace vantorel::platform
