// The cursor the X server shows at the pointer, for the window's tests: asked over an X connection
// of its own, so that it answers while the window's thread is blocked, and told apart by the
// frames of the desktop's busy cursor ("wait" is animated in most themes, so the server shows one
// frame or another of it).
//
// Xlib stays in pointer_cursor.cc: its macros clash with the toolkit's and the test framework's
// names. One object per thread.
#pragma once

#include <memory>

namespace vantorel::test {

class PointerCursor {
 public:
  PointerCursor();  // on $DISPLAY
  ~PointerCursor();
  PointerCursor(const PointerCursor&) = delete;
  PointerCursor& operator=(const PointerCursor&) = delete;

  // Whether the display answers with cursor images (XFixes 2) and the theme has a busy cursor.
  bool Ready() const;
  // Whether what the server shows at the pointer now is the busy cursor.
  bool ShowsBusy() const;

 private:
  struct X;
  std::unique_ptr<X> x_;
};

}  // namespace vantorel::test
