// The GUI runtime's processing of pending window events, on the toolkit's main loop.
//
// DispatchPendingEvents dispatches, without waiting, whatever is ready at the priority of the
// window system's events or above (input and the window system's messages, timers, I/O), until
// nothing is; so a click queued meanwhile still runs its handler nested. The frame cycle and idle
// work stay queued for the main loop. The reason is the frame clock: it
// paces cycles a refresh interval apart, so a cycle run inside a click's handler (the button's
// pressed look is pending then) would hold back the frame that shows the handler's result by a
// whole interval after the handler returns. Left to the main loop, one frame shows both at once.
//
// GUI thread only, typically inside a handler the main loop dispatched.
#pragma once

namespace vantorel::platform {

void DispatchPendingEvents();

}  // namespace vantorel::platform
