/*
 * Keeps a per-thread count of nested apartment entries.
 */
#include "platform/automation/apartment.h"

namespace vantorel::platform {
namespace {

thread_local int apartmentDepth = 0;

}  // namespace

std::int32_t CoInitialize(const void* /*reserved*/) {
  // The old count is compared, so 0 gives S_OK and 1 or more gives S_FALSE.
  return apartmentDepth++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
  if (apartmentDepth > 0) --apartmentDepth;
}

int ApartmentDepth() {
  return apartmentDepth;
}

}  // namespace vantorel::platform
