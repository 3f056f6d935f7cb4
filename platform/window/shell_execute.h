// The shell's "open": handing a document or an address to the program the desktop opens it with.
//
// ShellExecuteA has the shape of the system call it stands in for. Texts are code page 936 C
// strings. The desktop's own opener is installed by the window (it lives with the GUI toolkit);
// tests install a recorder with ScopedShellHandler. With none installed nothing is opened and the
// call reports that no program is associated.
//
// GUI thread only. Installing a handler is meant for start-up or the start of a test.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "platform/common/scoped_install.h"

namespace vantorel::platform {

inline constexpr int SW_SHOWNORMAL = 1;
// Results of 32 or less are failures; these are the two the stand-in gives.
inline constexpr std::intptr_t SE_ERR_NOASSOC = 31;
inline constexpr std::intptr_t kShellExecuteSucceeded = 42;

// What a handler is asked: the verb, the file or address, the parameters and the working
// directory (code page 936), and the show command. It answers whether the shell took it.
using ShellHandler =
    std::function<bool(std::string_view verb, std::string_view file, std::string_view parameters,
                       std::string_view directory, int showCommand)>;

// A null `verb` means the default verb, "open". The owner window is not used. Gives a value
// above 32 when the handler took the request, SE_ERR_NOASSOC otherwise.
std::intptr_t ShellExecuteA(void* owner, const char* verb, const char* file, const char* parameters,
                            const char* directory, int showCommand);

class ScopedShellHandler {
 public:
  explicit ScopedShellHandler(ShellHandler handler);

 private:
  ScopedInstall<ShellHandler> installed_;
};

}  // namespace vantorel::platform
