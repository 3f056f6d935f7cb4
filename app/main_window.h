// The main window as data: its controls in creation order with their places, sizes, texts and
// settings, and the system's handlers bound to its two events (按钮1's click and the page panel's
// navigations).
//
// The sample page address and the panel's start address are the settings in force
// (app/settings.h). Plain values; made once at start-up on the GUI thread.
#pragma once

#include "platform/window/window_description.h"

namespace vantorel {

platform::WindowDescription MainWindowDescription();
platform::WindowHandlers MainWindowHandlers();

}  // namespace vantorel
