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
    : previous_(installedTransport.exchange(&transport)) {}

ScopedHttpTransport::~ScopedHttpTransport() {
  installedTransport.store(previous_);
}

}  // namespace vantorel::platform
