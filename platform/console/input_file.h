// InputFile: a file the command-line tools read whole (vantorel-fetch's --post-file), named by a
// UTF-8 path on every system, read in pieces straight into the caller's memory.
//
// A file that cannot be opened or read gives the system's words for why (on Linux strerror's, on
// Windows the system's message text). A folder is not a file: opening or reading it fails. Used by
// one thread at a time; the file is closed when the object goes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantorel::platform {

class InputFile {
 public:
  // The file at `pathUtf8`, or nothing with the reason in `error`.
  static std::optional<InputFile> Open(const std::string& pathUtf8, std::string& error);

  InputFile(InputFile&&) noexcept;
  InputFile& operator=(InputFile&&) noexcept;
  ~InputFile();

  // The size of a regular file, so that room for it can be made at once; nothing for other kinds.
  std::optional<std::int64_t> RegularFileSize() const;

  // Reads up to `capacity` bytes into `buffer`: the count read, 0 at the end, -1 with the reason in
  // `error` when reading fails.
  std::int64_t Read(void* buffer, std::int64_t capacity, std::string& error);

 private:
  struct Handle;
  explicit InputFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

}  // namespace vantorel::platform
