// AutomationDispatch: what an automation object implements, standing in for the platform's
// late-bound dispatch interface. Callers reach it by member name through AutomationObject.
//
// Member names compare without regard to ASCII case, as the platform's name lookup does. A read
// of a property and a call of a method are the same kind of invocation (Get); a property write is
// a Put with the value as its one argument. The empty name reads the object's default value.
// An unknown member, unfit arguments or a failing operation give no value (std::nullopt); nothing
// throws.
//
// An object is used only on the thread that created it.
#pragma once

#include <optional>
#include <span>
#include <string_view>

#include "platform/automation/automation_value.h"

namespace vantorel::platform {

enum class InvokeKind { kGet, kPut };

class AutomationDispatch {
 public:
  virtual ~AutomationDispatch() = default;
  virtual std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                                std::span<const AutomationValue> args) = 0;
};

// Whether two member or class names are the same, ASCII letters compared without case.
bool SameName(std::string_view a, std::string_view b);

}  // namespace vantorel::platform
