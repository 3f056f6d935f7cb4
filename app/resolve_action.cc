#include "app/resolve_action.h"

#include <string_view>

#include "app/settings.h"
#include "http/access_page.h"
#include "http/response_headers.h"
#include "platform/clock/local_time.h"
#include "platform/codepage/ascii.h"
#include "platform/window/gui_runtime.h"
#include "text/code_page_conversion.h"
#include "text/marker_extraction.h"
#include "text/text_primitives.h"
#include "text/unicode_escape_decoding.h"
#include "time/number_text.h"
#include "time/timestamps.h"

namespace vantorel {
namespace {

using namespace vantorel::literals;

// The controls the action reads and writes, by their names in the window description.
constexpr std::string_view kFormatBox = "选择框1";
constexpr std::string_view kPageAddressBox = "编辑框1";
constexpr std::string_view kOutputBox = "编辑框2";

// The reply's markers: the download address, else the service's message.
constexpr const char* kAddressMarker = "url\":\"";
constexpr const char* kMessageMarker = "msg\":\"";

Text Number(int value) {
  return NumberToText(static_cast<std::int32_t>(value));
}

}  // namespace

Text ResolverAddress(const Text& pageAddress, bool pictureFormat) {
  return JoinTexts("https://", SettingsInForce().resolverHost.value,
                   "/api/ferrostock.php?url=", pageAddress, "&fs=", pictureFormat ? "1" : "2");
}

Text ReplyValue(const Text& reply) {
  const Text start = FindText(reply, kAddressMarker) != -1 ? kAddressMarker : kMessageMarker;
  return TextBetween(reply, start, "\"");
}

ResolverReply AskResolver(const Text& resolverAddress, std::int32_t timeoutSeconds) {
  ResolverReply reply;
  Text headers;
  const Text page = AccessPage({.url = resolverAddress,
                                .responseHeaders = &headers,
                                .timeoutSeconds = timeoutSeconds,
                                .statusText = &reply.statusText,
                                .failureDetail = &reply.failureDetail});
  reply.text = DecodeUnicodeEscapes(page);
  reply.answered = !headers.Empty();
  if (reply.answered) reply.responseStatus = StatusTextOfBlock(headers);
  return reply;
}

Text ValueLine(const ResolverReply& reply) {
  const bool address = FindText(reply.text, kAddressMarker) != -1;
  const Text marker = address ? kAddressMarker : kMessageMarker;
  const std::int64_t at = FindText(reply.text, marker);
  const bool closed = at != -1 && FindText(reply.text, "\"", at + TextLength(marker)) != -1;
  if (closed) return ReplyValue(reply.text);

  if (!reply.answered) {
    if (reply.statusText.Empty() && reply.failureDetail.Empty()) return "未收到回应"_gbk;
    if (reply.failureDetail.Empty()) return reply.statusText;
    if (reply.statusText.Empty()) return reply.failureDetail;
    return JoinTexts(reply.statusText, " ", reply.failureDetail);
  }
  // The service's status, which a reply that broke off no longer shows in the status text.
  const std::string_view status = reply.responseStatus.View();
  const bool success = status.size() >= 3 && status[0] == '2' &&
                       platform::IsAsciiDigit(status[1]) && platform::IsAsciiDigit(status[2]) &&
                       (status.size() == 3 || status[3] == ' ');
  if (!success) return JoinTexts("服务器返回 "_gbk, reply.responseStatus);
  if (!reply.failureDetail.Empty()) return JoinTexts("回复中断："_gbk, reply.failureDetail);
  if (at != -1) {
    return address ? "回复不完整：下载地址没有结尾的引号"_gbk
                   : "回复不完整：消息没有结尾的引号"_gbk;
  }
  return "回复中既无下载地址也无消息"_gbk;
}

Text TimestampText(DateTime value) {
  platform::SYSTEMTIME t{};
  if (platform::VariantTimeToSystemTime(value, &t) != 1) return Text();
  Text text =
      JoinTexts(Number(t.wYear), "年"_gbk, Number(t.wMonth), "月"_gbk, Number(t.wDay), "日"_gbk);
  if (t.wSecond != 0) {
    text += JoinTexts(Number(t.wHour), "时"_gbk, Number(t.wMinute), "分"_gbk, Number(t.wSecond),
                      "秒"_gbk);
  } else if (t.wMinute != 0) {
    text += JoinTexts(Number(t.wHour), "时"_gbk, Number(t.wMinute), "分"_gbk);
  } else if (t.wHour != 0) {
    text += JoinTexts(Number(t.wHour), "时"_gbk);
  }
  return text;
}

Text OutputEntry(DateTime when, const Text& value) {
  return JoinTexts(TimestampText(when), "\r\n", value, "\r\n");
}

void OnResolveClicked() {
  platform::GuiRuntime& gui = platform::CurrentGuiRuntime();
  const bool pictureFormat = gui.ReadProperty(kFormatBox, platform::kPropertyTicked).AsBoolean();
  const Text pageAddress =
      TrimText(Text(gui.ReadProperty(kPageAddressBox, platform::kPropertyText).AsAnsi()));

  const ResolverReply reply = AskResolver(ResolverAddress(pageAddress, pictureFormat));

  // The time is taken once the reply is in, and the output box is read only by the append: a
  // nested click handled inside the request has appended its entry by now.
  const Text entry = OutputEntry(CurrentDateTime(), ValueLine(reply));
  gui.AppendText(kOutputBox, entry.View());
}

}  // namespace vantorel
