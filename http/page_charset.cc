#include "http/page_charset.h"

#include <cstdint>
#include <span>
#include <string>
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

// The UTF-16 units of one read of the page text. A piece of 2 MiB keeps the UTF-16 on its way to
// GBK small beside the body, whose bytes the stream holds meanwhile.
constexpr std::int32_t kPieceUnits = std::int32_t{1} << 20;

// The body read through the platform stream in `charset`. Nothing of it is checked: a name the
// stream does not know leaves whatever its default charset reads. The stream keeps its own copy of
// the bytes, so the body is let go once the stream holds it. The text is read in counted pieces,
// each converted to GBK at once, which the stream decodes as one read: so the whole page never
// exists as UTF-16, and no more than the stream's bytes and the GBK text are alive at a time.
Text ReadThroughStream(std::string&& body, const Text& charset) {
  AutomationObject stream = AutomationObject::Create("Adodb.Stream");
  if (stream.Empty()) return Text::FromString(std::move(body));
  const std::size_t bodyBytes = body.size();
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
  // GBK needs no more bytes than UTF-8 for any character, so a page in UTF-8 fits the room of its
  // body; the text grows past it only for charsets of fewer bytes per character.
  std::string text;
  text.reserve(bodyBytes);
  // A piece shorter than asked for is the last. Every piece but the last takes at least one byte
  // of the body for every two units, so a stream that keeps answering is stopped after that many.
  std::size_t unitsRead = 0;
  for (;;) {
    const AutomationValue piece = stream.Call("ReadText", {AutomationValue::Integer(kPieceUnits)});
    const std::size_t units = piece.TextView().value_or(std::u16string_view()).size();
    const std::string gbk = piece.AsAnsi();
    text += gbk;
    unitsRead += units;
    // The page text ends at its first NUL: what follows it is not worth decoding.
    const bool nul = gbk.find('\0') != std::string::npos;
    if (units < kPieceUnits || unitsRead > 2 * bodyBytes || nul) break;
  }
  stream.Call("Close");
  return Text::FromString(std::move(text));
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
