/*
 * Builds the failure text for a failed transport step from the platform's last error: its decimal
 * code, a phrase from a fixed table of request-related codes, and the transport's message narrowed
 * from UTF-16 to code page 936. FailureDetail joins the results of the two helpers, Phrase and
 * Narrow; none of the three keeps state between calls.
 */
#include "http/failure_detail.h"

#include <cstdint>
#include <string>
#include <string_view>

#include "text/bytes.h"
#include "text/code_page_conversion.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk
namespace p = platform;

// The phrase for each code a request meets; the empty text for the others.
const Text& Phrase(p::DWORD code) {
  switch (code) {
    case p::ERROR_INVALID_HANDLE:
      return "句柄无效"_gbk;
    case p::ERROR_NOT_ENOUGH_MEMORY:
      return "内存不足"_gbk;
    case p::ERROR_NOT_SUPPORTED:
      return "不支持此操作"_gbk;
    case p::ERROR_INVALID_PARAMETER:
      return "参数错误"_gbk;
    case p::ERROR_INSUFFICIENT_BUFFER:
      return "缓冲区太小"_gbk;
    case p::ERROR_WINHTTP_TIMEOUT:
      return "超时未得到回应"_gbk;
    case p::ERROR_WINHTTP_INTERNAL_ERROR:
      return "内部错误"_gbk;
    case p::ERROR_WINHTTP_INVALID_URL:
      return "URL地址无效"_gbk;
    case p::ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
      return "不支持的协议"_gbk;
    case p::ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "无法解析主机名"_gbk;
    case p::ERROR_WINHTTP_INVALID_OPTION:
      return "选项无效"_gbk;
    case p::ERROR_WINHTTP_LOGIN_FAILURE:
      return "登录失败"_gbk;
    case p::ERROR_WINHTTP_OPERATION_CANCELLED:
      return "操作已取消"_gbk;
    case p::ERROR_WINHTTP_INCORRECT_HANDLE_TYPE:
      return "句柄类型不正确"_gbk;
    case p::ERROR_WINHTTP_INCORRECT_HANDLE_STATE:
      return "句柄状态不正确"_gbk;
    case p::ERROR_WINHTTP_CANNOT_CONNECT:
      return "无法连接到服务器"_gbk;
    case p::ERROR_WINHTTP_CONNECTION_ERROR:
      return "连接中断"_gbk;
    case p::ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
      return "服务器的回应无效"_gbk;
    case p::ERROR_WINHTTP_REDIRECT_FAILED:
      return "重定向失败"_gbk;
    case p::ERROR_WINHTTP_SECURE_FAILURE:
      return "安全连接失败"_gbk;
    // Codes outside the table get a reference to one static empty text, so the returned reference
    // stays valid after the call, and FailureDetail leaves out both the phrase and its blank.
    default: {
      static const Text none;
      return none;
    }
  }
}

// The transport's words, from UTF-16 to code page 936.
Text Narrow(std::u16string_view words) {
  Bytes bytes;
  // Two bytes per UTF-16 unit are reserved up front and filled low byte then high byte, in
  // little-endian order; a message of 10 units makes 20 bytes.
  std::uint8_t* out = bytes.Extend(static_cast<std::int64_t>(words.size()) * 2);
  for (const char16_t unit : words) {
    *out++ = static_cast<std::uint8_t>(unit & 0xFF);
    *out++ = static_cast<std::uint8_t>(unit >> 8);
  }
  return WideToAnsi(bytes);
}

}  // namespace

Text FailureDetail(const platform::LastError& error) {
  // With ERROR_SUCCESS no cause was recorded, so nothing is built, not even the code.
  if (error.code == platform::ERROR_SUCCESS) return Text();
  Text detail(std::to_string(error.code));
  const Text& phrase = Phrase(error.code);
  if (!phrase.Empty()) detail += JoinTexts(" ", phrase);
  // An empty message adds no parentheses, so a code with neither a phrase nor words comes back as
  // its digits alone.
  if (!error.message.empty()) detail += JoinTexts("（"_gbk, Narrow(error.message), "）"_gbk);
  return detail;
}

}  // namespace vantorel
