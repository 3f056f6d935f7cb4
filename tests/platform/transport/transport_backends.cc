// The list of the transport backends this build has. A backend is tested against the family's
// contract by adding it here with its own accessor; the contract tests themselves never name one.
#include "tests/platform/transport/transport_backends.h"

#include "platform/transport/curl/curl_transport.h"

namespace vantorel::platform::transport_test {
namespace {

// Each backend is reached through the accessor of its process-wide instance, declared in the
// backend's own header beside its class (the libcurl one's, DefaultCurlTransport(), in
// platform/transport/curl/curl_transport.h). The Windows build adds its system backend here, under
// its build condition, with the accessor that platform/transport/winhttp/ declares likewise:
//   {"winhttp", []() -> HttpTransport& { return <that accessor>(); }},
const TransportBackend kBackends[] = {
    {"curl", []() -> HttpTransport& { return DefaultCurlTransport(); }},
};

}  // namespace

std::span<const TransportBackend> TransportBackends() {
  return kBackends;
}

void PrintTo(const TransportBackend& backend, std::ostream* out) {
  *out << backend.name;
}

}  // namespace vantorel::platform::transport_test
