#include "platform/codepage/charset.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

// ICU refuses a single conversion call with more than 2 GiB of source or 1 Gi units of target, so
// long inputs are fed in slices; the converter carries a character cut at a slice's end over to
// the next, so the slice size does not change the result.
constexpr std::size_t kSourceSlice = std::size_t{1} << 20;
constexpr std::size_t kMaxTargetUnits = 0x3fffffff;

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// Every byte sequence that the charset cannot decode becomes one U+FFFD. ICU's own substitution
// would give U+001A for a single bad byte in some charsets, which a reader would not recognise.
void WriteReplacementCharacter(const void* /*context*/, UConverterToUnicodeArgs* args,
                               const char* /*codeUnits*/, int32_t /*length*/,
                               UConverterCallbackReason reason, UErrorCode* status) {
  if (reason != UCNV_UNASSIGNED && reason != UCNV_ILLEGAL && reason != UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  static constexpr UChar kReplacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &kReplacement, 1, 0, status);
}

ConverterHandle OpenConverter(const char* icuName) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterHandle converter(ucnv_open(icuName, &status));
  if (U_FAILURE(status) || converter == nullptr) return nullptr;
  // Fallback mappings on, as the code-page calls decode.
  ucnv_setFallback(converter.get(), 1);
  ucnv_setToUCallBack(converter.get(), &WriteReplacementCharacter, nullptr, nullptr, nullptr,
                      &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// The labels decoded by a wider charset than the one registered for them. The left side is the
// label's IANA name as ICU reports it for the converter the label opens.
struct WiderCharset {
  const char* ianaName;
  const char* icuName;
};
constexpr WiderCharset kWiderCharsets[] = {
    {"GB2312", "windows-936-2000"},
    {"ISO_8859-1:1987", "windows-1252"},
    {"EUC-KR", "windows-949-2000"},
};

// A charset ready for decoding: its converter, which holds the shift state and the bytes of an
// unfinished character between calls, and the byte-order mark of bytes written in it.
struct Charset {
  ConverterHandle converter;
  std::string_view byteOrderMark;
};

// The charset for a name that ICU knows, by its IANA name or an alias; no converter for a name it
// does not know. "unicode" is the operating system's name for UTF-16 with the low byte first,
// which ICU does not know by that name.
Charset OpenNamed(std::string_view name) {
  if (EqualsIgnoringAsciiCase(name, std::string_view("unicode"))) {
    return {OpenConverter("UTF-16LE"), "\xFF\xFE"};
  }
  const std::string label(name);
  ConverterHandle converter = OpenConverter(label.c_str());
  if (converter == nullptr) return {};
  UErrorCode status = U_ZERO_ERROR;
  const char* icuName = ucnv_getName(converter.get(), &status);
  if (U_FAILURE(status)) return {std::move(converter), {}};
  if (ucnv_compareNames(icuName, "UTF-8") == 0) return {std::move(converter), "\xEF\xBB\xBF"};
  const char* ianaName = ucnv_getStandardName(icuName, "IANA", &status);
  if (U_FAILURE(status) || ianaName == nullptr) return {std::move(converter), {}};
  for (const WiderCharset& wider : kWiderCharsets) {
    if (ucnv_compareNames(ianaName, wider.ianaName) != 0) continue;
    if (ConverterHandle widerConverter = OpenConverter(wider.icuName)) {
      return {std::move(widerConverter), {}};
    }
  }
  return {std::move(converter), {}};
}

std::size_t MinCharSize(UConverter* converter) {
  return static_cast<std::size_t>(std::max<int8_t>(1, ucnv_getMinCharSize(converter)));
}

// Decodes [begin, end) into one text with a single streaming conversion straight into the result,
// going on from whatever the converter holds of a call before. The result is sized from the
// charset's smallest character, which holds the whole text for every charset that gives at most
// one unit per smallest character; it grows only for the others.
std::u16string DecodeAll(UConverter* converter, const char* begin, const char* end) {
  const auto byteCount = static_cast<std::size_t>(end - begin);
  std::u16string text(byteCount / MinCharSize(converter) + 16, u'\0');
  std::size_t written = 0;
  const char* source = begin;
  for (;;) {
    const char* sliceEnd = source + std::min(static_cast<std::size_t>(end - source), kSourceSlice);
    const bool last = sliceEnd == end;
    UChar* const targetBegin = text.data() + written;
    UChar* target = targetBegin;
    UChar* const targetEnd = text.data() + std::min(text.size(), written + kMaxTargetUnits);
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, targetEnd, &source, sliceEnd, nullptr, last, &status);
    written += static_cast<std::size_t>(target - targetBegin);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      if (written == text.size()) text.resize(text.size() + text.size() / 2 + 1024);
      continue;
    }
    // With the replacement callback no other failure arises; should one, what was decoded stands.
    if (U_FAILURE(status) || last) break;
  }
  text.resize(written);
  // A charset of several bytes per character fills only part of the estimate; give the rest back
  // when it is most of the buffer, at the price of one copy of the text.
  if (text.capacity() - written > written) text.shrink_to_fit();
  return text;
}

// Decodes `count` UTF-16 units from `source` on, or what is left when that is less, going on from
// the converter's state, and moves `source` behind the bytes handed to the converter. A character
// is never cut, so the text may run a few units past `count`: a character outside the BMP, or
// a replacement for bytes held from before together with the character after them.
//
// The bytes are fed in rounds of no more than the units left can take in the charset's smallest
// characters (and no more than a slice), and every round has room for a few units more than it can
// give, so the converter never keeps decoded units back: what it holds after a call is the bytes
// of one unfinished character, which ucnv_toUCountPending counts. Large counts are decoded in bulk
// this way, at the speed of a whole read.
std::u16string DecodeCount(UConverter* converter, const char*& source, const char* end,
                           std::size_t count) {
  constexpr std::size_t kSlack = 16;
  const std::size_t minCharSize = MinCharSize(converter);
  std::u16string text;
  text.reserve(std::min(count, static_cast<std::size_t>(end - source) / minCharSize) + kSlack);
  std::size_t written = 0;
  while (written < count) {
    const std::size_t room = count - written;
    const auto left = static_cast<std::size_t>(end - source);
    const std::size_t feed =
        std::min(kSourceSlice, room > left / minCharSize ? left : room * minCharSize);
    const char* const feedEnd = source + feed;
    const bool last = feedEnd == end;
    text.resize(written + std::min(room, feed / minCharSize) + kSlack);
    UChar* const targetBegin = text.data() + written;
    UChar* target = targetBegin;
    UErrorCode status = U_ZERO_ERROR;
    ucnv_toUnicode(converter, &target, text.data() + text.size(), &source, feedEnd, nullptr, last,
                   &status);
    written += static_cast<std::size_t>(target - targetBegin);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      if (written < count) continue;  // another round gives the rest room
      // Only a charset of many units per byte gets here: the converter keeps the rest of the last
      // character's units, which are handed out from an empty source.
      for (;;) {
        text.resize(written + kSlack);
        target = text.data() + written;
        status = U_ZERO_ERROR;
        ucnv_toUnicode(converter, &target, text.data() + text.size(), &source, source, nullptr, 0,
                       &status);
        written = static_cast<std::size_t>(target - text.data());
        if (status != U_BUFFER_OVERFLOW_ERROR) break;
      }
      break;
    }
    if (U_FAILURE(status) || last) break;
  }
  text.resize(written);
  return text;
}

}  // namespace

struct CharsetDecoder::State {
  Charset charset;
};

std::optional<CharsetDecoder> CharsetDecoder::OpenKnown(std::string_view name) {
  Charset charset = OpenNamed(name);
  if (charset.converter == nullptr) return std::nullopt;
  return CharsetDecoder(std::make_unique<State>(State{std::move(charset)}));
}

CharsetDecoder::CharsetDecoder(std::unique_ptr<State> state) : state_(std::move(state)) {}
CharsetDecoder::CharsetDecoder(CharsetDecoder&& other) noexcept = default;
CharsetDecoder& CharsetDecoder::operator=(CharsetDecoder&& other) noexcept = default;
CharsetDecoder::~CharsetDecoder() = default;

std::string_view CharsetDecoder::ByteOrderMark() const {
  return state_->charset.byteOrderMark;
}

bool CharsetDecoder::HasTwoByteUnits() const {
  return ucnv_getMinCharSize(state_->charset.converter.get()) == 2;
}

void CharsetDecoder::Reset() {
  ucnv_resetToUnicode(state_->charset.converter.get());
}

std::u16string CharsetDecoder::Decode(const char*& source, const char* end, std::size_t count) {
  if (count == kAllUnits) {
    std::u16string text = DecodeAll(state_->charset.converter.get(), source, end);
    source = end;
    return text;
  }
  return DecodeCount(state_->charset.converter.get(), source, end, count);
}

std::size_t CharsetDecoder::PendingBytes() const {
  UErrorCode status = U_ZERO_ERROR;
  return static_cast<std::size_t>(
      std::max(0, ucnv_toUCountPending(state_->charset.converter.get(), &status)));
}

}  // namespace vantorel::platform
