#include "platform/transport/curl/last_error.h"

#include <system_error>

#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"

namespace vantorel::platform::curl_backend {
namespace {

LastError& Stored() {
  thread_local LastError error;
  return error;
}

// The code the system's HTTP interface gives for the failure libcurl reports as `result`.
DWORD CodeOf(CURLcode result) {
  switch (result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return ERROR_WINHTTP_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT:
      return ERROR_WINHTTP_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT:
      return ERROR_WINHTTP_TIMEOUT;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
      return ERROR_WINHTTP_SECURE_FAILURE;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
      return ERROR_WINHTTP_CONNECTION_ERROR;
    // Nothing, or not HTTP, came back (an HTTP/0.9 reply is refused as an unsupported protocol).
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_CONTENT_ENCODING:
      return ERROR_WINHTTP_INVALID_SERVER_RESPONSE;
    case CURLE_TOO_MANY_REDIRECTS:
      return ERROR_WINHTTP_REDIRECT_FAILED;
    case CURLE_URL_MALFORMAT:
      return ERROR_WINHTTP_INVALID_URL;
    case CURLE_LOGIN_DENIED:
    case CURLE_AUTH_ERROR:
      return ERROR_WINHTTP_LOGIN_FAILURE;
    case CURLE_OUT_OF_MEMORY:
      return ERROR_NOT_ENOUGH_MEMORY;
    case CURLE_ABORTED_BY_CALLBACK:
      return ERROR_WINHTTP_OPERATION_CANCELLED;
    default:
      return ERROR_WINHTTP_INTERNAL_ERROR;
  }
}

// Drops each " after <n> ms" and " after <n> milliseconds": how long a failure took says nothing
// about its cause, and would make two equal failures read differently.
void DropElapsedTimes(std::string& message) {
  constexpr std::string_view kAfter = " after ";
  std::size_t at = 0;
  while ((at = message.find(kAfter, at)) != std::string::npos) {
    std::size_t end = at + kAfter.size();
    const std::size_t digits = end;
    while (end < message.size() && message[end] >= '0' && message[end] <= '9') ++end;
    const std::string_view rest = std::string_view(message).substr(end);
    std::size_t unit = 0;
    for (const std::string_view name : {" milliseconds", " ms"}) {
      if (rest.starts_with(name)) {
        unit = name.size();
        break;
      }
    }
    if (end == digits || unit == 0) {
      at = end;
      continue;
    }
    message.erase(at, end + unit - at);
  }
}

// libcurl puts the TLS library's name and version ("OpenSSL/3.0.19: ") before that library's
// reason; the reason alone stays the same across the library's updates.
void DropTlsLibraryName(std::string& message) {
  const curl_version_info_data* info = curl_version_info(CURLVERSION_NOW);
  if (info == nullptr || info->ssl_version == nullptr) return;
  const std::string prefix = std::string(info->ssl_version) + ": ";
  if (message.starts_with(prefix)) message.erase(0, prefix.size());
}

}  // namespace

const LastError& ThreadLastError() {
  return Stored();
}

void SetThreadLastError(LastError error) {
  Stored() = std::move(error);
}

LastError CurlFailure(CURLcode result, std::string_view message, long systemError) {
  const std::string general = curl_easy_strerror(result);
  std::string words(message.empty() ? std::string_view(general) : message);
  DropElapsedTimes(words);
  DropTlsLibraryName(words);
  const std::string generalEnding = ": " + general;
  if (systemError != 0 && words.ends_with(generalEnding)) {
    words.replace(words.size() - general.size(), general.size(),
                  std::generic_category().message(static_cast<int>(systemError)));
  }
  for (char& c : words) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  while (!words.empty() && words.back() == ' ') words.pop_back();
  return LastError{CodeOf(result), MultiByteToWideString(CP_UTF8, words)};
}

}  // namespace vantorel::platform::curl_backend
