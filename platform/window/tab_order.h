// The order in which Tab moves the keyboard focus through the controls of one parent: reading
// order, row by row from the top and from left to right within a row, as their places show it.
//
// A control joins a row when its top lies above the middle of the row's topmost control, so that
// controls of different heights side by side (an edit box, a check box and a button on one line)
// make one row although their tops differ by a few pixels. Every control of the parent is listed,
// those that take no focus too: the runtime passes over them. Pure; any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_description.h"

namespace vantorel::platform {

// The names of the controls whose parent is `parent` (empty: the main window itself), in Tab
// order.
std::vector<std::string> TabOrder(const WindowDescription& window, std::string_view parent);

}  // namespace vantorel::platform
