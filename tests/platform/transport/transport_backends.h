// The backends of the HTTP transport that this build has, by name: the tests of what every
// backend promises (http_transport_contract_test.cc) run once against each of them.
#pragma once

#include <ostream>
#include <span>

#include "platform/transport/http_transport.h"

namespace vantorel::platform::transport_test {

struct TransportBackend {
  const char* name;  // the suffix of the test names: letters and digits only
  HttpTransport& (*transport)();
};

std::span<const TransportBackend> TransportBackends();

// For the test listing and failure messages: a backend reads as its name.
void PrintTo(const TransportBackend& backend, std::ostream* out);

}  // namespace vantorel::platform::transport_test
