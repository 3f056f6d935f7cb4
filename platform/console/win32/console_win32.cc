// The console on Windows: the arguments as the system keeps them (UTF-16) turned into UTF-8, and
// UTF-8 output shown right on a console whatever its code page.
#include "platform/console/console.h"

// windows.h comes before the headers that build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>
#include <cstdio>
#include <memory>

namespace vantorel::platform {
namespace {

struct LocalFreer {
  void operator()(wchar_t** memory) const { LocalFree(static_cast<HLOCAL>(memory)); }
};

std::string Utf8(const wchar_t* wide) {
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 1) return {};
  std::string utf8(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8.data(), length, nullptr, nullptr);
  utf8.resize(static_cast<std::size_t>(length) - 1);
  return utf8;
}

// Whole: a console takes the text as UTF-16 characters; anything else the bytes themselves, which
// go past the C library's text-mode translation.
bool WriteAll(DWORD which, std::FILE* stream, std::string_view utf8) {
  std::fflush(stream);
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return false;
  DWORD mode = 0;
  if (::GetConsoleMode(handle, &mode)) {
    if (utf8.empty()) return true;
    if (utf8.size() > 0x7FFFFFFF) return false;
    const int units =
        ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(units), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                          units);
    std::size_t done = 0;
    while (done < wide.size()) {
      DWORD written = 0;
      const auto piece = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
      if (!::WriteConsoleW(handle, wide.data() + done, piece, &written, nullptr) || written == 0) {
        return false;
      }
      done += written;
    }
    return true;
  }
  std::size_t done = 0;
  while (done < utf8.size()) {
    DWORD written = 0;
    const auto piece = static_cast<DWORD>(std::min<std::size_t>(utf8.size() - done, 1 << 20));
    if (!::WriteFile(handle, utf8.data() + done, piece, &written, nullptr) || written == 0) {
      return false;
    }
    done += written;
  }
  return true;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int /*argc*/, char** /*argv*/) {
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> wide(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::string> arguments;
  if (!wide) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8(wide.get()[i]));
  return arguments;
}

bool WriteStandardOutput(std::string_view utf8) {
  return WriteAll(STD_OUTPUT_HANDLE, stdout, utf8);
}

bool WriteStandardError(std::string_view utf8) {
  return WriteAll(STD_ERROR_HANDLE, stderr, utf8);
}

}  // namespace vantorel::platform
