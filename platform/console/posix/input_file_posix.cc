// The tools' input files on POSIX: a descriptor, read(2), and strerror's words.
#include "platform/console/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace vantorel::platform {

// Owns the descriptor; -1 means none was opened, so the destructor closes only a real one.
struct InputFile::Handle {
  int fd = -1;
  ~Handle() {
    if (fd >= 0) close(fd);
  }
};

std::optional<InputFile> InputFile::Open(const std::string& pathUtf8, std::string& error) {
  auto handle = std::make_unique<Handle>();
  // O_CLOEXEC keeps the descriptor out of programs the tool starts; the UTF-8 path goes to open as
  // its bytes.
  handle->fd = open(pathUtf8.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle->fd < 0) {
    // errno is read at once, before another call can change it.
    error = std::strerror(errno);
    return std::nullopt;
  }
  return InputFile(std::move(handle));
}

InputFile::InputFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

std::optional<std::int64_t> InputFile::RegularFileSize() const {
  struct stat info {};
  // A failed fstat or a pipe or device gives nothing, so no caller sizes a buffer by an st_size
  // that means nothing.
  if (fstat(handle_->fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return static_cast<std::int64_t>(info.st_size);
}

std::int64_t InputFile::Read(void* buffer, std::int64_t capacity, std::string& error) {
  while (true) {
    // A signal that breaks in before any byte arrives (EINTR) is retried rather than reported as a
    // failure.
    const ssize_t count = read(handle_->fd, buffer, static_cast<std::size_t>(capacity));
    if (count >= 0) return count;
    if (errno == EINTR) continue;
    error = std::strerror(errno);
    return -1;
  }
}

}  // namespace vantorel::platform
