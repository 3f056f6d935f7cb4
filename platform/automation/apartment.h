// The apartment rule of the automation objects: a thread enters a single-threaded apartment
// before it creates an object and leaves it after the object is released.
//
// CoInitialize and CoUninitialize keep a per-thread count of entries, as the calls they replace do
// for a thread that is already in its apartment. Automation objects can be created only while the
// calling thread's count is above zero; a creation outside an apartment fails like an
// uninitialised one would. ScopedApartment pairs the two calls on every path.
//
// Each thread has its own count; nothing here is shared between threads.
#pragma once

#include <cstdint>

namespace vantorel::platform {

// Result codes of the apartment calls: S_OK for the first entry, S_FALSE for a nested one.
inline constexpr std::int32_t S_OK = 0;
inline constexpr std::int32_t S_FALSE = 1;

// Enters the calling thread's single-threaded apartment (the argument is reserved and must be
// null).
std::int32_t CoInitialize(const void* reserved);
// Leaves it once; an unmatched call does nothing.
void CoUninitialize();
// How many entries the calling thread holds.
int ApartmentDepth();

class ScopedApartment {
 public:
  ScopedApartment() { CoInitialize(nullptr); }
  ~ScopedApartment() { CoUninitialize(); }
  ScopedApartment(const ScopedApartment&) = delete;
  ScopedApartment& operator=(const ScopedApartment&) = delete;
};

}  // namespace vantorel::platform
