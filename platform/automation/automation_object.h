// AutomationObject: a holder of one counted reference to an automation object, created by its
// programmatic identifier and driven by member name.
//
// The classes known by identifier (compared without regard to case) are those the backend brings
// (DefaultAutomationClasses): "Adodb.Stream" (a byte and text stream), "VBScript.RegExp" (a
// regular-expression engine) and "ScriptControl" (a script host). Creation succeeds only while the
// calling thread is inside its apartment (apartment.h); a failed creation leaves the holder empty,
// and every call on an empty holder does nothing and gives the empty result. Failing writes give
// false, failing reads and calls the empty value.
//
// ScopedAutomationClass replaces the class behind an identifier for as long as it lives, so tests
// can make a creation fail or hand in a recording object. Scopes for one identifier nest and must
// end in the reverse order of their start.
//
// An object and its holder are used on the thread that created them.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/automation/automation_dispatch.h"
#include "platform/automation/automation_value.h"
#include "platform/common/scoped_install.h"

namespace vantorel::platform {

class AutomationObject {
 public:
  AutomationObject() = default;
  explicit AutomationObject(std::shared_ptr<AutomationDispatch> object)
      : object_(std::move(object)) {}

  // A new object of the class registered under `progId`; empty when there is none, when the class
  // cannot make one, or when the thread is not inside its apartment.
  static AutomationObject Create(std::string_view progId);

  bool Empty() const { return object_ == nullptr; }
  void Release() { object_.reset(); }

  bool SetProperty(std::string_view name, const AutomationValue& value);
  AutomationValue GetProperty(std::string_view name,
                              std::initializer_list<AutomationValue> args = {});
  AutomationValue Call(std::string_view method, std::initializer_list<AutomationValue> args = {});

  const std::shared_ptr<AutomationDispatch>& Dispatch() const { return object_; }

 private:
  std::shared_ptr<AutomationDispatch> object_;
};

// Makes a new object of one class; a null result is a failed creation.
using AutomationFactory = std::function<std::shared_ptr<AutomationDispatch>()>;

struct AutomationClass {
  std::string_view progId;
  AutomationFactory factory;
};

// The classes the backend brings, registered at the first creation. Defined by the backend
// (builtin/ on every system so far), not here, so that the registry knows none of them.
std::vector<AutomationClass> DefaultAutomationClasses();

class ScopedAutomationClass {
 public:
  ScopedAutomationClass(std::string_view progId, AutomationFactory factory);

 private:
  // An empty factory in the registry's place stands for no class under the identifier.
  ScopedInstall<AutomationFactory> installed_;
};

}  // namespace vantorel::platform
