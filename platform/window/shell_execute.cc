#include "platform/window/shell_execute.h"

#include <utility>

namespace vantorel::platform {
namespace {

ShellHandler& Handler() {
  static ShellHandler handler;
  return handler;
}

std::string_view View(const char* text) {
  return text == nullptr ? std::string_view() : std::string_view(text);
}

}  // namespace

std::intptr_t ShellExecuteA(void* /*owner*/, const char* verb, const char* file,
                            const char* parameters, const char* directory, int showCommand) {
  // A copy, so that a handler which installs another one while it runs stays alive to the end.
  const ShellHandler handler = Handler();
  if (!handler || file == nullptr) return SE_ERR_NOASSOC;
  const std::string_view chosenVerb = verb == nullptr ? std::string_view("open") : View(verb);
  return handler(chosenVerb, View(file), View(parameters), View(directory), showCommand)
             ? kShellExecuteSucceeded
             : SE_ERR_NOASSOC;
}

ScopedShellHandler::ScopedShellHandler(ShellHandler handler)
    : installed_([](ShellHandler next) { return std::exchange(Handler(), std::move(next)); },
                 std::move(handler)) {}

}  // namespace vantorel::platform
