// HandleTable: the handles a transport gives out for its sessions, connections and requests, kept
// by every backend alike.
//
// A handle is a number of the table's own, never an address nor the system's handle: a stale or
// forged one finds nothing, and numbers are not reused the way freed addresses and closed system
// handles are. Looking a handle up for the wrong kind finds nothing too, and NotFound tells the
// two misuses apart with the codes the interface gives for them. Removing hands the object back,
// so that whatever it owns (a transfer, the system's request) goes outside the table's lock.
//
// Safe on any thread: one lock guards the table; the objects themselves are the caller's to guard.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <variant>

#include "platform/transport/http_transport.h"

namespace vantorel::platform {

template <typename... Kinds>
class HandleTable {
 public:
  using Object = std::variant<std::shared_ptr<Kinds>...>;

  HINTERNET Add(Object object) {
    const std::lock_guard lock(mutex_);
    const std::uintptr_t id = nextId_++;
    objects_.emplace(id, std::move(object));
    return reinterpret_cast<HINTERNET>(id);  // NOLINT(performance-no-int-to-ptr)
  }

  // The object of kind T behind `handle`; null when there is none of that kind.
  template <typename T>
  std::shared_ptr<T> Find(HINTERNET handle) {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == objects_.end()) return nullptr;
    const auto* object = std::get_if<std::shared_ptr<T>>(&found->second);
    return object == nullptr ? nullptr : *object;
  }

  // Why Find gave nothing: the handle is unknown (never given out, or closed), or of another kind.
  DWORD NotFound(HINTERNET handle) {
    const std::lock_guard lock(mutex_);
    return objects_.contains(reinterpret_cast<std::uintptr_t>(handle))
               ? ERROR_WINHTTP_INCORRECT_HANDLE_TYPE
               : ERROR_INVALID_HANDLE;
  }

  // Takes the handle out of the table and gives its object back; nothing for an unknown handle.
  std::optional<Object> Remove(HINTERNET handle) {
    const std::lock_guard lock(mutex_);
    const auto found = objects_.find(reinterpret_cast<std::uintptr_t>(handle));
    if (found == objects_.end()) return std::nullopt;
    Object removed = std::move(found->second);
    objects_.erase(found);
    return removed;
  }

 private:
  std::mutex mutex_;
  std::uintptr_t nextId_ = 1;
  std::unordered_map<std::uintptr_t, Object> objects_;
};

}  // namespace vantorel::platform
