// The list of the transport backends this build has. A backend is tested against the family's
// contract by adding it here with its own accessor; the contract tests themselves never name one.
#include "tests/platform/transport/transport_backends.h"

namespace vantorel::platform::transport_test {
namespace {

// The backend platform/CMakeLists.txt chose is the family's default, DefaultHttpTransport(), under
// the name the build gives it (VANTOREL_TRANSPORT_BACKEND: "curl" on Linux). Another backend the
// build has beside it (a second system interface, an in-process one) joins with its own accessor:
//   {"name", []() -> HttpTransport& { return ItsAccessor(); }},
const TransportBackend kBackends[] = {
    {VANTOREL_TRANSPORT_BACKEND, &DefaultHttpTransport},
};

}  // namespace

std::span<const TransportBackend> TransportBackends() {
  return kBackends;
}

void PrintTo(const TransportBackend& backend, std::ostream* out) {
  *out << backend.name;
}

}  // namespace vantorel::platform::transport_test
