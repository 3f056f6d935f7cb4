/*
 * Chooses the transport for requests: the one a live ScopedHttpTransport put in the atomic slot,
 * otherwise the default libcurl transport.
 */
#include "platform/http_transport.h"

#include <atomic>

#include "platform/curl_transport.h"

namespace vantorel::platform {
namespace {

std::atomic<HttpTransport*> installedTransport{nullptr};

}  // namespace

HttpTransport& CurrentHttpTransport() {
  HttpTransport* installed = installedTransport.load();
  if (installed != nullptr) return *installed;
  return DefaultCurlTransport();
}

ScopedHttpTransport::ScopedHttpTransport(HttpTransport& transport)
    : previous_(installedTransport.exchange(&transport)) {}

ScopedHttpTransport::~ScopedHttpTransport() {
  // Stores rather than swaps back, so nested scopes must end in reverse order.
  installedTransport.store(previous_);
}

}  // namespace vantorel::platform
