// Letting the GUI runtime process pending window events.
//
// The page-access routine blocks the GUI thread while it waits for the network, and at fixed
// points after the response has arrived it lets the runtime dispatch whatever window events have
// queued up meanwhile (a click queued during the wait may so run its handler nested inside the
// request). ProcessPendingEvents is that operation. Without a GUI nothing is pending and it does
// nothing; the window installs the real dispatcher, and tests install a counter, with
// ScopedPendingEventsHandler.
//
// Called on the GUI thread only. Installing a handler is meant for start-up or the start of a
// test, before requests run.
#pragma once

#include <functional>

#include "platform/common/scoped_install.h"

namespace vantorel::platform {

void ProcessPendingEvents();

class ScopedPendingEventsHandler {
 public:
  explicit ScopedPendingEventsHandler(std::function<void()> handler);

 private:
  ScopedInstall<std::function<void()>> installed_;
};

}  // namespace vantorel::platform
