// The tools' input files on Windows: a file handle opened by its UTF-16 name, ReadFile, and the
// system's message texts.
#include "platform/console/input_file.h"

#include <windows.h>

#include <algorithm>
#include <string>

namespace vantorel::platform {
namespace {

// With -1 the count includes the closing null: "ab" gives 3 units, and the resize leaves 2. A
// count of 0 or less means the conversion failed and gives an empty name.
std::wstring Wide(const std::string& utf8) {
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  if (units <= 0) return {};
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, wide.data(), units);
  wide.resize(static_cast<std::size_t>(units) - 1);
  return wide;
}

// The system's words for `code`, as UTF-8 without the line end it puts after them.
std::string SystemMessage(DWORD code) {
  wchar_t* text = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  // Stays "error <code>" when the system has no text for the code.
  std::string message = "error " + std::to_string(code);
  if (length > 0 && text != nullptr) {
    std::wstring wide(text, length);
    // Strips the line end and trailing blanks the system puts after its text.
    while (!wide.empty() && (wide.back() == L'\r' || wide.back() == L'\n' || wide.back() == L' ')) {
      wide.pop_back();
    }
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                            nullptr, 0, nullptr, nullptr);
    message.assign(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), message.data(),
                          bytes, nullptr, nullptr);
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER had the system allocate the text, so it is freed here whether
  // or not it was used.
  if (text != nullptr) ::LocalFree(text);
  return message;
}

}  // namespace

struct InputFile::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
  ~Handle() {
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
  }
};

std::optional<InputFile> InputFile::Open(const std::string& pathUtf8, std::string& error) {
  auto handle = std::make_unique<Handle>();
  // OPEN_EXISTING never creates a file; FILE_SHARE_READ lets others read the file but not write it
  // while it is open.
  handle->file = ::CreateFileW(Wide(pathUtf8).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle->file == INVALID_HANDLE_VALUE) {
    error = SystemMessage(::GetLastError());
    return std::nullopt;
  }
  return InputFile(std::move(handle));
}

InputFile::InputFile(std::unique_ptr<Handle> handle) : handle_(std::move(handle)) {}
InputFile::InputFile(InputFile&&) noexcept = default;
InputFile& InputFile::operator=(InputFile&&) noexcept = default;
InputFile::~InputFile() = default;

std::optional<std::int64_t> InputFile::RegularFileSize() const {
  // Only disk files give a size; pipes and character devices give nothing.
  if (::GetFileType(handle_->file) != FILE_TYPE_DISK) return std::nullopt;
  LARGE_INTEGER size{};
  if (!::GetFileSizeEx(handle_->file, &size)) return std::nullopt;
  return static_cast<std::int64_t>(size.QuadPart);
}

std::int64_t InputFile::Read(void* buffer, std::int64_t capacity, std::string& error) {
  DWORD count = 0;
  // Caps one call at 2^30 bytes so the count fits a DWORD; a larger request takes several reads,
  // and a successful read of 0 bytes is the end.
  const auto wanted = static_cast<DWORD>(std::min<std::int64_t>(capacity, 1 << 30));
  if (!::ReadFile(handle_->file, buffer, wanted, &count, nullptr)) {
    error = SystemMessage(::GetLastError());
    return -1;
  }
  return count;
}

}  // namespace vantorel::platform
