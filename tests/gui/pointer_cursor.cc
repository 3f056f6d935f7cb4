#include "tests/gui/pointer_cursor.h"

#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <cstddef>
#include <string_view>

namespace vantorel::test {
namespace {

bool SameImage(const XFixesCursorImage& shown, const XcursorImage& frame) {
  if (shown.width != frame.width || shown.height != frame.height || shown.xhot != frame.xhot ||
      shown.yhot != frame.yhot) {
    return false;
  }
  for (std::size_t i = 0; i < std::size_t{frame.width} * frame.height; ++i) {
    // XFixes hands each ARGB pixel in a long.
    if ((shown.pixels[i] & 0xFFFFFFFFUL) != frame.pixels[i]) return false;
  }
  return true;
}

}  // namespace

struct PointerCursor::X {
  std::unique_ptr<Display, int (*)(Display*)> display{XOpenDisplay(nullptr), &XCloseDisplay};
  std::unique_ptr<XcursorImages, void (*)(XcursorImages*)> busy{nullptr, &XcursorImagesDestroy};
  bool fixes = false;
};

PointerCursor::PointerCursor() : x_(std::make_unique<X>()) {
  Display* display = x_->display.get();
  if (display == nullptr) return;
  int event = 0;
  int error = 0;
  int major = 0;
  int minor = 0;
  x_->fixes = XFixesQueryExtension(display, &event, &error) &&
              XFixesQueryVersion(display, &major, &minor) && major >= 2;
  // The theme and size the toolkit loads its cursors with when nothing sets them.
  x_->busy.reset(
      XcursorLibraryLoadImages("wait", XcursorGetTheme(display), XcursorGetDefaultSize(display)));
}

PointerCursor::~PointerCursor() = default;

bool PointerCursor::Ready() const {
  return x_->fixes && x_->busy != nullptr && x_->busy->nimage > 0;
}

bool PointerCursor::ShowsBusy() const {
  if (!Ready()) return false;
  const std::unique_ptr<XFixesCursorImage, int (*)(void*)> shown(
      XFixesGetCursorImage(x_->display.get()), &XFree);
  if (!shown) return false;
  // Before its first frame the server reports the animated cursor itself, by name.
  if (shown->name != nullptr && std::string_view(shown->name) == "wait") return true;
  for (int i = 0; i < x_->busy->nimage; ++i) {
    if (SameImage(*shown, *x_->busy->images[i])) return true;
  }
  return false;
}

}  // namespace vantorel::test
