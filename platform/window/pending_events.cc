#include "platform/window/pending_events.h"

#include <utility>

namespace vantorel::platform {
namespace {

std::function<void()>& Handler() {
  static std::function<void()> handler;
  return handler;
}

}  // namespace

void ProcessPendingEvents() {
  // A copy, so that a handler which installs another one while it runs stays alive to the end.
  const std::function<void()> handler = Handler();
  if (handler) handler();
}

ScopedPendingEventsHandler::ScopedPendingEventsHandler(std::function<void()> handler)
    : installed_(
          [](std::function<void()> next) { return std::exchange(Handler(), std::move(next)); },
          std::move(handler)) {}

}  // namespace vantorel::platform
