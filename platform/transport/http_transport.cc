/*
 * Keeps the transport in use in one atomic pointer: null selects the backend's default, and
 * ScopedHttpTransport swaps another in and back out with exchange.
 */
#include "platform/transport/http_transport.h"

#include <atomic>

namespace vantorel::platform {
namespace {

std::atomic<HttpTransport*> installedTransport{nullptr};

}  // namespace

HttpTransport& CurrentHttpTransport() {
  HttpTransport* installed = installedTransport.load();
  if (installed != nullptr) return *installed;
  return DefaultHttpTransport();
}

ScopedHttpTransport::ScopedHttpTransport(HttpTransport& transport)
    : installed_([](HttpTransport* next) { return installedTransport.exchange(next); },
                 &transport) {}

}  // namespace vantorel::platform
