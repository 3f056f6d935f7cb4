/*
 * Creates automation objects through a registry shared by every thread, which maps case-folded
 * programmatic identifiers to factories and is filled from DefaultAutomationClasses the first time
 * it is used, and forwards member access to the held dispatch object. Create checks the apartment
 * before looking in the registry. Reads and calls share one Get path, which turns an empty holder
 * or a failed invocation into the empty value; writes are Puts that report success as a bool.
 * ScopedAutomationClass swaps a registry entry through ScopedInstall, and a mutex guards every
 * lookup and change.
 */
#include "platform/automation/automation_object.h"

#include <map>
#include <mutex>
#include <vector>

#include "platform/automation/apartment.h"
#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

// Both "adodb.stream" and "Adodb.Stream" fold to the same key, which makes registry lookups
// case-insensitive.
std::string FoldedName(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = FoldAscii(c);
  return folded;
}

// The classes known by programmatic identifier, keyed by the folded identifier.
class ClassRegistry {
 public:
  static ClassRegistry& Instance() {
    // A function-local static is built once, thread-safely, on the first Instance call, and that
    // is when the default classes are read.
    static ClassRegistry registry;
    return registry;
  }

  AutomationFactory Find(std::string_view progId) {
    const std::lock_guard lock(mutex_);
    const auto it = classes_.find(FoldedName(progId));
    return it == classes_.end() ? AutomationFactory() : it->second;
  }

  // Installs `factory` (or removes the class for an empty one) and returns what was there (empty
  // for no class).
  AutomationFactory Replace(std::string_view progId, AutomationFactory factory) {
    const std::lock_guard lock(mutex_);
    const std::string key = FoldedName(progId);
    AutomationFactory previous;
    // The entry is erased and then re-added rather than assigned, so an empty factory leaves no
    // entry at all and Find then reports no class.
    if (const auto it = classes_.find(key); it != classes_.end()) {
      previous = std::move(it->second);
      classes_.erase(it);
    }
    if (factory) classes_.emplace(key, std::move(factory));
    return previous;
  }

 private:
  ClassRegistry() {
    for (AutomationClass& known : DefaultAutomationClasses()) {
      classes_.emplace(FoldedName(known.progId), std::move(known.factory));
    }
  }

  std::mutex mutex_;
  std::map<std::string, AutomationFactory> classes_;
};

AutomationValue InvokeOrEmpty(const std::shared_ptr<AutomationDispatch>& object,
                              std::string_view name, std::initializer_list<AutomationValue> args) {
  if (!object) return AutomationValue();
  const std::span<const AutomationValue> span(args.begin(), args.size());
  // An unknown or failing member gives nullopt, which is read here as the empty value.
  return object->Invoke(name, InvokeKind::kGet, span).value_or(AutomationValue());
}

}  // namespace

bool SameName(std::string_view a, std::string_view b) {
  return EqualsIgnoringAsciiCase(a, b);
}

AutomationObject AutomationObject::Create(std::string_view progId) {
  // This is checked before the registry lookup, so no object is made outside an apartment, even
  // for a known class.
  if (ApartmentDepth() == 0) return AutomationObject();
  const AutomationFactory factory = ClassRegistry::Instance().Find(progId);
  if (!factory) return AutomationObject();
  return AutomationObject(factory());
}

bool AutomationObject::SetProperty(std::string_view name, const AutomationValue& value) {
  if (!object_) return false;
  // Success means the object returned any value at all, even an empty one.
  return object_->Invoke(name, InvokeKind::kPut, std::span(&value, 1)).has_value();
}

AutomationValue AutomationObject::GetProperty(std::string_view name,
                                              std::initializer_list<AutomationValue> args) {
  return InvokeOrEmpty(object_, name, args);
}

AutomationValue AutomationObject::Call(std::string_view method,
                                       std::initializer_list<AutomationValue> args) {
  return InvokeOrEmpty(object_, method, args);
}

ScopedAutomationClass::ScopedAutomationClass(std::string_view progId, AutomationFactory factory)
    : installed_(
          [key = std::string(progId)](AutomationFactory next) {
            return ClassRegistry::Instance().Replace(key, std::move(next));
          },
          // A factory that makes nothing stands for a class whose creation fails.
          factory ? std::move(factory)
                  : AutomationFactory([] { return std::shared_ptr<AutomationDispatch>(); })) {}

}  // namespace vantorel::platform
