#include "http/page_charset.h"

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
// stream does not know leaves whatever its default charset reads.
Text ReadThroughStream(const Bytes& body, const Text& charset, Text fallback) {
  AutomationObject stream = AutomationObject::Create("Adodb.Stream");
  if (stream.Empty()) return fallback;
  stream.SetProperty("Type", AutomationValue::Integer(kStreamTypeBinary));
  stream.SetProperty("Mode", AutomationValue::Integer(kStreamModeReadWrite));
  stream.Call("Open");
  stream.Call("Write", {AutomationValue::ByteArray(body.Span())});
  stream.SetProperty("Position", AutomationValue::Integer(0));
  stream.SetProperty("Type", AutomationValue::Integer(kStreamTypeText));
  stream.SetProperty("Charset", AutomationValue::Ansi(charset.View()));
  Text decoded = Text::FromString(stream.Call("ReadText").AsAnsi());
  stream.Call("Close");
  return decoded;
}

}  // namespace

Text DecodePageText(const Bytes& body, RegexObject& regex) {
  Text pageText = BytesToText(body);
  platform::ScopedApartment apartment;
  if (!regex.Create(kCharsetPattern, TextHead(pageText, kDeclarationWindow))) return pageText;
  const Text charset = regex.GetSubMatchText(1, 1);
  // The GBK names compare exactly: "GBK" in capitals still goes through the stream.
  if (!charset.Empty() && charset != Text("gbk") && charset != Text("gb2312")) {
    pageText = ReadThroughStream(body, charset, std::move(pageText));
  }
  platform::ProcessPendingEvents();
  return pageText;
}

}  // namespace vantorel
