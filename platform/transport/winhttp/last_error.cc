#include "platform/transport/winhttp/last_error.h"

// After the interface: the system's headers define macros named like its constants.
#include <windows.h>
#include <winhttp.h>
#include <winsock2.h>

namespace vantorel::platform::winhttp_backend {
namespace {

LastError& Stored() {
  thread_local LastError error;
  return error;
}

// The message text for `code` from `module`'s table (null: the system's), or nothing.
std::u16string MessageText(::DWORD code, HMODULE module) {
  wchar_t text[1024];
  const ::DWORD flags =
      FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_MAX_WIDTH_MASK |
      (module != nullptr ? FORMAT_MESSAGE_FROM_HMODULE : FORMAT_MESSAGE_FROM_SYSTEM);
  const ::DWORD length = ::FormatMessageW(flags, module, code, 0, text,
                                          static_cast<::DWORD>(std::size(text)), nullptr);
  return std::u16string(reinterpret_cast<const char16_t*>(text), length);
}

// One line without blanks around it: the texts end in a line break (or a blank standing for one),
// and a message is never more than one line.
std::u16string OneLine(std::u16string text) {
  for (char16_t& c : text) {
    if (c == u'\r' || c == u'\n') c = u' ';
  }
  const std::size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string::npos) return {};
  return text.substr(first, text.find_last_not_of(u' ') - first + 1);
}

}  // namespace

const LastError& ThreadLastError() {
  return Stored();
}

void SetThreadLastError(LastError error) {
  Stored() = std::move(error);
}

LastError SystemError(DWORD code) {
  // The HTTP interface's module is loaded as long as the backend is linked to it.
  static const HMODULE httpModule = ::GetModuleHandleW(L"winhttp.dll");
  std::u16string text;
  if (httpModule != nullptr) text = MessageText(code, httpModule);
  if (text.empty()) text = MessageText(code, nullptr);
  return LastError{code, OneLine(std::move(text))};
}

LastError SystemFailure(DWORD code) {
  DWORD interfaceCode = code;
  switch (code) {
    case 0:
      interfaceCode = ERROR_WINHTTP_INTERNAL_ERROR;
      break;
    case WSAETIMEDOUT:
      interfaceCode = ERROR_WINHTTP_TIMEOUT;
      break;
    case WSAECONNRESET:
    case WSAECONNABORTED:
      interfaceCode = ERROR_WINHTTP_CONNECTION_ERROR;
      break;
    case WSAECONNREFUSED:
      interfaceCode = ERROR_WINHTTP_CANNOT_CONNECT;
      break;
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
    case ERROR_WINHTTP_SECURE_INVALID_CERT:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
    case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
    case ERROR_WINHTTP_SECURE_CERT_REVOKED:
      interfaceCode = ERROR_WINHTTP_SECURE_FAILURE;
      break;
    default:
      break;
  }
  LastError error = SystemError(code);
  error.code = interfaceCode;
  if (error.message.empty()) error.message = SystemError(interfaceCode).message;
  return error;
}

}  // namespace vantorel::platform::winhttp_backend
