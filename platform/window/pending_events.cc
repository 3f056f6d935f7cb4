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
    : previous_(std::exchange(Handler(), std::move(handler))) {}

ScopedPendingEventsHandler::~ScopedPendingEventsHandler() {
  Handler() = std::move(previous_);
}

}  // namespace vantorel::platform
