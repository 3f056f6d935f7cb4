#include "app/resolve_action.h"

#include <string_view>

#include "app/settings.h"
#include "http/access_page.h"
#include "platform/clock/local_time.h"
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

Text Number(int value) {
  return NumberToText(static_cast<std::int32_t>(value));
}

}  // namespace

Text ResolverAddress(const Text& pageAddress, bool pictureFormat) {
  return JoinTexts("https://", SettingsInForce().resolverHost.value,
                   "/api/ferrostock.php?url=", pageAddress, "&fs=", pictureFormat ? "1" : "2");
}

Text ReplyValue(const Text& reply) {
  const Text start = FindText(reply, "url\":\"") != -1 ? Text("url\":\"") : Text("msg\":\"");
  return TextBetween(reply, start, "\"");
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

  AccessPageParameters request;
  request.url = ResolverAddress(pageAddress, pictureFormat);
  const Text reply = DecodeUnicodeEscapes(AccessPage(request));

  // The time is taken once the reply is in, and the output box is read only by the append: a
  // nested click handled inside the request has appended its entry by now.
  const Text entry = OutputEntry(CurrentDateTime(), ReplyValue(reply));
  gui.AppendText(kOutputBox, entry.View());
}

}  // namespace vantorel
