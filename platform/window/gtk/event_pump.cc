#include "platform/window/gtk/event_pump.h"

#include <gdk/gdk.h>
#include <glib.h>

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vantorel::platform {
namespace {

// The lowest priority dispatched: the window system's events. The frame clock's own sources come
// below it: the one that pauses events for a cycle (which would keep input back until the cycle
// ran) and the cycle itself.
constexpr gint kLowestDispatched = GDK_PRIORITY_EVENTS;
// A bound on the passes, against a source that is ready again every time it runs.
constexpr int kMaxPasses = 100000;

// One pass of the main loop, by hand so that the priority is ours to bound: the loop's own check
// takes lower priorities too whenever nothing above them is ready. True when something was
// dispatched.
bool DispatchOnePass(GMainContext* context, std::vector<GPollFD>& fds) {
  if (g_main_context_acquire(context) == FALSE) return false;
  gint readyPriority = G_MAXINT;
  g_main_context_prepare(context, &readyPriority);
  gint timeout = 0;
  gint count = 0;
  while ((count = g_main_context_query(context, kLowestDispatched, &timeout, fds.data(),
                                       static_cast<gint>(fds.size()))) >
         static_cast<gint>(fds.size())) {
    fds.resize(static_cast<std::size_t>(count));
  }
  g_poll(fds.data(), static_cast<guint>(count), 0);
  // Either a source above the bound is ready by itself, or one of the descriptors it waits on
  // is: only then is the check's choice sure to be above the bound.
  const bool readyAbove = readyPriority <= kLowestDispatched ||
                          std::any_of(fds.begin(), fds.begin() + count,
                                      [](const GPollFD& fd) { return fd.revents != 0; });
  bool dispatched = false;
  if (readyAbove && g_main_context_check(context, kLowestDispatched, fds.data(), count) != FALSE) {
    g_main_context_dispatch(context);
    dispatched = true;
  }
  g_main_context_release(context);
  return dispatched;
}

}  // namespace

void DispatchPendingEvents() {
  GMainContext* const context = g_main_context_default();
  std::vector<GPollFD> fds(16);
  for (int pass = 0; pass < kMaxPasses && DispatchOnePass(context, fds); ++pass) {
  }
}

}  // namespace vantorel::platform
