#include "http/page_charset.h"

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "platform/automation/apartment.h"
#include "platform/automation/automation_object.h"
#include "platform/window/pending_events.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using platform::AutomationObject;
using platform::AutomationValue;

// Only the page's head is searched: a declaration further down is not seen.
constexpr std::int64_t kDeclarationWindow = 1024;
constexpr const char* kCharsetPattern = R"(<meta.+?charset=[^\w]?([-\w]+))";

constexpr std::int32_t kStreamTypeBinary = 1;
constexpr std::int32_t kStreamTypeText = 2;
constexpr std::int32_t kStreamModeReadWrite = 3;

// The body read through the platform stream in `charset`. Nothing of it is checked: a name the
// stream does not know leaves whatever its default charset reads. The stream keeps its own copy of
// the bytes, and the text it reads is UTF-16 before it becomes GBK: the body is let go once the
// stream holds it, and the stream is closed before the conversion, so that no more than two of
// these are alive at a time.
Text ReadThroughStream(std::string&& body, const Text& charset) {
  AutomationObject stream = AutomationObject::Create("Adodb.Stream");
  if (stream.Empty()) return Text::FromString(std::move(body));
  stream.SetProperty("Type", AutomationValue::Integer(kStreamTypeBinary));
  stream.SetProperty("Mode", AutomationValue::Integer(kStreamModeReadWrite));
  stream.Call("Open");
  {
    AutomationValue bytes = AutomationValue::ByteArray(
        std::span(reinterpret_cast<const std::uint8_t*>(body.data()), body.size()));
    std::string().swap(body);
    stream.Call("Write", {std::move(bytes)});
  }
  stream.SetProperty("Position", AutomationValue::Integer(0));
  stream.SetProperty("Type", AutomationValue::Integer(kStreamTypeText));
  stream.SetProperty("Charset", AutomationValue::Ansi(charset.View()));
  const AutomationValue decoded = stream.Call("ReadText");
  stream.Call("Close");
  return Text::FromString(decoded.AsAnsi());
}

}  // namespace

Text DecodePageText(const Bytes& body, RegexObject& regex) {
  return DecodePageText(std::string(body.View()), regex);
}

Text DecodePageText(std::string&& body, RegexObject& regex, std::size_t nulFreeBytes) {
  platform::ScopedApartment apartment;
  // The head of the page text: the first bytes of the body, up to a NUL among them.
  const Text head(std::string_view(body).substr(0, kDeclarationWindow));
  if (!regex.Create(kCharsetPattern, head)) return Text::FromString(std::move(body), nulFreeBytes);
  const Text charset = regex.GetSubMatchText(1, 1);
  // The GBK names compare exactly: "GBK" in capitals still goes through the stream.
  const bool reDecode = !charset.Empty() && charset != Text("gbk") && charset != Text("gb2312");
  Text pageText = reDecode ? ReadThroughStream(std::move(body), charset)
                           : Text::FromString(std::move(body), nulFreeBytes);
  platform::ProcessPendingEvents();
  return pageText;
}

}  // namespace vantorel
