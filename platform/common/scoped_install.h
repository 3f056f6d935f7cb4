// ScopedInstall: puts a value in the place the system reads it from (the clock, the transport, the
// GUI runtime in force, a handler, an automation class) for as long as it lives, then puts back
// what was there before. Every "install for a while" of the platform families is one of these, so
// that they all nest and restore alike: scopes on one place must end in the reverse order of their
// start.
//
// The place is reached through an exchange, a callable that installs its argument and gives back
// the value it replaced; the place itself decides how that is made safe (an atomic exchange, a
// lock, or nothing for a GUI-thread-only place). The scope runs on the thread that installs.
#pragma once

#include <functional>
#include <utility>

namespace vantorel::platform {

template <typename Value>
class ScopedInstall {
 public:
  using Exchange = std::function<Value(Value)>;

  ScopedInstall(Exchange exchange, Value value)
      : exchange_(std::move(exchange)), previous_(exchange_(std::move(value))) {}
  ~ScopedInstall() { exchange_(std::move(previous_)); }
  ScopedInstall(const ScopedInstall&) = delete;
  ScopedInstall& operator=(const ScopedInstall&) = delete;

 private:
  Exchange exchange_;
  Value previous_;
};

}  // namespace vantorel::platform
