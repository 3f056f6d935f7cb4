// Transfer::Start: the easy handle set up from the request's plan, stage by stage. Every stage
// fails as a whole when libcurl refuses an option, and then the transfer never starts.
#include <algorithm>
#include <chrono>
#include <climits>
#include <optional>
#include <string>
#include <utility>

#include "platform/transport/curl/curl_transfer.h"
#include "platform/transport/curl/header_block.h"

namespace vantorel::platform::curl_backend {
namespace {

template <typename Value>
bool Set(CURL* easy, CURLoption option, Value value) {
  return curl_easy_setopt(easy, option, value) == CURLE_OK;
}

// libcurl's receive buffer: half the body buffer, so that large bodies arrive in few pieces. The
// fuzzing build keeps libcurl's default, since there every request's buffer of that size costs
// AddressSanitizer a fresh mapping and its shadow, which took two thirds of the time per input;
// fuzz inputs are far smaller than either size, so what they reach is the same.
#ifdef VANTOREL_FUZZING_BUILD
constexpr long kReceiveBufferSize = CURL_MAX_WRITE_SIZE;
#else
constexpr long kReceiveBufferSize = static_cast<long>(kBodyBufferLimit / 2);
#endif

bool Append(Slist& list, const std::string& line) {
  curl_slist* head = curl_slist_append(list.get(), line.c_str());
  if (head == nullptr) return false;  // the old list is untouched and still owned
  (void)list.release();
  list.reset(head);
  return true;
}

}  // namespace

bool Transfer::Start(Plan plan) {
  const RequestSettings& settings = *plan.settings;
  multi_ = TakeMulti();
  easy_.reset(curl_easy_init());
  if (!multi_ || !easy_) return false;
  timeouts_ = plan.timeouts;
  followRedirects_ = !settings.redirectsDisabled;
  bodySize_ = plan.body.size();
  url_ = plan.url;

  if (!AddHeaderLines(settings) || !SetFixedOptions(settings) || !SetTlsOptions(settings) ||
      !SetTimeoutsAndProxy(plan) || !SetIdentity(plan) || !SetVerb(plan)) {
    return false;
  }

  if (curl_multi_add_handle(multi_.get(), easy_.get()) != CURLM_OK) return false;
  attached_ = true;
  // The request's time runs from here, where resolving begins.
  if (const std::optional<long long> total = TotalLimit(timeouts_)) {
    budgetMs_ = *total;
    deadline_ = Clock::now() + std::chrono::milliseconds(*total);
  }
  return true;
}

// The caller's lines first, in order; then empty entries, which libcurl never sends, to switch
// off its own lines of those names. A caller's line with an empty value is written
// "Name;", libcurl's way of sending "Name:" with nothing after it.
bool Transfer::AddHeaderLines(const RequestSettings& settings) {
  for (const std::string& line : settings.headerLines) {
    const std::size_t colon = line.find(':');
    const std::string_view value = TrimBlanks(std::string_view(line).substr(colon + 1));
    if (!Append(headers_, value.empty() ? line.substr(0, colon) + ";" : line)) return false;
  }
  for (const char* removed : {"Accept:", "Expect:", "Content-Type:"}) {
    if (!Append(headers_, removed)) return false;
  }
  // Lines for a proxy (the request through it, or the one that opens a tunnel) are a list apart.
  return Append(proxyHeaders_, "Proxy-Connection:");
}

// What every request sets the same way, or straight from one setting: the address and protocols,
// HTTP/1.1 or 1.0, the header lists, no decoding of the body, no proxies from the environment,
// redirects, connection reuse, the call-backs and where libcurl writes why a transfer failed.
bool Transfer::SetFixedOptions(const RequestSettings& settings) {
  CURL* easy = easy_.get();
  // A large receive buffer takes a large body in a few thousand reads rather than tens of
  // thousands; half the body buffer's limit, so that one piece always fits beside what waits.
  return Set(easy, CURLOPT_URL, url_.c_str()) && Set(easy, CURLOPT_PROTOCOLS_STR, "http,https") &&
         Set(easy, CURLOPT_REDIR_PROTOCOLS_STR, settings.secure ? "https" : "http,https") &&
         Set(easy, CURLOPT_NOSIGNAL, 1L) && Set(easy, CURLOPT_PATH_AS_IS, 1L) &&
         Set(easy, CURLOPT_HTTP_VERSION,
             settings.http10 ? static_cast<long>(CURL_HTTP_VERSION_1_0)
                             : static_cast<long>(CURL_HTTP_VERSION_1_1)) &&
         Set(easy, CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE)) &&
         Set(easy, CURLOPT_HTTPHEADER, headers_.get()) &&
         Set(easy, CURLOPT_PROXYHEADER, proxyHeaders_.get()) &&
         Set(easy, CURLOPT_HTTP_CONTENT_DECODING, 0L) &&
         Set(easy, CURLOPT_HTTP_TRANSFER_DECODING, 1L) &&
         Set(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) && Set(easy, CURLOPT_NOPROXY, "") &&
         Set(easy, CURLOPT_FOLLOWLOCATION, followRedirects_ ? 1L : 0L) &&
         Set(easy, CURLOPT_MAXREDIRS, 10L) && Set(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize) &&
         Set(easy, CURLOPT_FORBID_REUSE, settings.keepAliveDisabled ? 1L : 0L) &&
         Set(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader) &&
         Set(easy, CURLOPT_HEADERDATA, static_cast<void*>(this)) &&
         Set(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnBody) &&
         Set(easy, CURLOPT_WRITEDATA, static_cast<void*>(this)) &&
         Set(easy, CURLOPT_PREREQFUNCTION, &Transfer::OnPrerequest) &&
         Set(easy, CURLOPT_PREREQDATA, static_cast<void*>(this)) &&
         Set(easy, CURLOPT_DNS_CACHE_TIMEOUT, 0L) &&
         Set(easy, CURLOPT_ERRORBUFFER, errorBuffer_.data());
}

// The certificate checks the security flags leave on, and revocation checking when asked for.
bool Transfer::SetTlsOptions(const RequestSettings& settings) {
  CURL* easy = easy_.get();
  return Set(easy, CURLOPT_SSL_VERIFYPEER,
             (settings.securityFlags & SECURITY_FLAG_IGNORE_UNKNOWN_CA) ? 0L : 1L) &&
         Set(easy, CURLOPT_SSL_VERIFYHOST,
             (settings.securityFlags & SECURITY_FLAG_IGNORE_CERT_CN_INVALID) ? 0L : 2L) &&
         Set(easy, CURLOPT_SSL_OPTIONS,
             settings.revocationChecking ? 0L : static_cast<long>(CURLSSLOPT_NO_REVOKE));
}

// The connect limit (the send and receive limits are the stall limits of Drive) and the proxy,
// none when the plan has none.
bool Transfer::SetTimeoutsAndProxy(const Plan& plan) {
  CURL* easy = easy_.get();
  // Resolving and connecting are one phase in libcurl: it gets the larger limit of the two.
  const std::optional<int> resolve = Limit(timeouts_.resolve);
  const std::optional<int> connect = Limit(timeouts_.connect);
  const long connectLimit =
      (resolve && connect) ? static_cast<long>(std::max(*resolve, *connect)) : long{INT_MAX};
  return Set(easy, CURLOPT_CONNECTTIMEOUT_MS, connectLimit) &&
         Set(easy, CURLOPT_PROXY, plan.proxy ? ("http://" + *plan.proxy).c_str() : "");
}

// Who asks: the cookie engine unless disabled, the agent and referrer when given, and the
// credentials for the server and the proxy.
bool Transfer::SetIdentity(const Plan& plan) {
  const RequestSettings& settings = *plan.settings;
  CURL* easy = easy_.get();
  if (!settings.cookiesDisabled && !Set(easy, CURLOPT_COOKIEFILE, "")) return false;
  if (!plan.agent.empty() && !Set(easy, CURLOPT_USERAGENT, plan.agent.c_str())) return false;
  if (!settings.referrer.empty() && !Set(easy, CURLOPT_REFERER, settings.referrer.c_str())) {
    return false;
  }
  if (const auto& c = settings.serverCredentials) {
    const bool ok = Set(easy, CURLOPT_USERNAME, c->user.c_str()) &&
                    Set(easy, CURLOPT_PASSWORD, c->password.c_str()) &&
                    Set(easy, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!ok) return false;
  }
  if (const auto& c = settings.proxyCredentials) {
    const bool ok = Set(easy, CURLOPT_PROXYUSERNAME, c->user.c_str()) &&
                    Set(easy, CURLOPT_PROXYPASSWORD, c->password.c_str()) &&
                    Set(easy, CURLOPT_PROXYAUTH, static_cast<long>(CURLAUTH_BASIC));
    if (!ok) return false;
  }
  return true;
}

// The verb: libcurl's own modes where it has one, so that a redirect changes the method the
// way HTTP says (a POST answered by 301, 302 or 303 goes on as a GET); a custom verb otherwise.
// libcurl sends the body from body_, with Content-Length.
bool Transfer::SetVerb(Plan& plan) {
  CURL* easy = easy_.get();
  const std::string& verb = plan.settings->verb;
  if (plan.sendsBody) {
    body_ = std::move(plan.body);
    bool ok = Set(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size())) &&
              Set(easy, CURLOPT_POSTFIELDS, body_.c_str());
    if (ok && verb != "POST") ok = Set(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
    return ok;
  }
  if (verb == "GET") return Set(easy, CURLOPT_HTTPGET, 1L);
  if (verb == "HEAD") return Set(easy, CURLOPT_NOBODY, 1L);
  return Set(easy, CURLOPT_HTTPGET, 1L) && Set(easy, CURLOPT_CUSTOMREQUEST, verb.c_str());
}

}  // namespace vantorel::platform::curl_backend
