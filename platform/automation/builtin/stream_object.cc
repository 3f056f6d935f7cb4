#include "platform/automation/builtin/stream_object.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/ascii.h"

namespace vantorel::platform {
namespace {

constexpr std::int32_t kTypeBinary = 1;
constexpr std::int32_t kTypeText = 2;
constexpr std::int32_t kModeUnknown = 0;
constexpr std::int32_t kModeRead = 1;
constexpr std::int32_t kModeWrite = 2;
constexpr std::int32_t kModeReadWrite = 3;
constexpr std::int64_t kReadAll = -1;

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

// A charset name as pages and callers write it: ASCII letters, digits and the punctuation of
// registered names. Anything else is refused before ICU sees it, because ICU reads "," as the
// start of converter options, an empty name as "the process default", and would try to load a
// name with path separators as a data file.
bool IsPlainCharsetName(std::string_view name) {
  constexpr std::string_view kPunctuation = "-_.:+()";
  if (name.empty() || name.size() > 64) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) {
    return IsAsciiAlphanumeric(c) || kPunctuation.find(c) != std::string_view::npos;
  });
}

// Labels whose registered charset is a subset of the one pages under that label are written in.
// Pages labelled GB2312 routinely hold GBK characters, Latin-1 pages hold the quotes and dashes of
// windows-1252, EUC-KR pages hold the Hangul of code page 949; the operating system's stream
// decodes these labels with the wider code page, and so do we. The left side is the label's IANA
// name as ICU reports it for the converter the label opens.
struct WiderCharset {
  const char* ianaName;
  const char* icuName;
};
constexpr WiderCharset kWiderCharsets[] = {
    {"GB2312", "windows-936-2000"},
    {"ISO_8859-1:1987", "windows-1252"},
    {"EUC-KR", "windows-949-2000"},
};

// A charset ready for reading: its converter, and the byte-order mark that a stream in it may
// start with. The mark tells how the stream was written and is not part of its text.
struct Charset {
  ConverterHandle converter;
  std::string_view byteOrderMark;
};

// The charset for a name; no converter for a name ICU does not know. "unicode" (any case) is
// UTF-16 with the low byte first, the operating system's name for it.
Charset OpenCharset(std::string_view name) {
  if (SameName(name, "unicode")) return {OpenConverter("UTF-16LE"), "\xFF\xFE"};
  if (!IsPlainCharsetName(name)) return {};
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

// Decodes [begin, end) into one text with a single streaming conversion straight into the result,
// going on from whatever the converter holds of a counted read before. The result is sized from
// the charset's smallest character, which holds the whole text for every charset that gives at
// most one unit per smallest character; it grows only for the others.
std::u16string DecodeAll(UConverter* converter, const char* begin, const char* end) {
  const auto byteCount = static_cast<std::size_t>(end - begin);
  const auto minCharSize =
      static_cast<std::size_t>(std::max<int8_t>(1, ucnv_getMinCharSize(converter)));
  std::u16string text(byteCount / minCharSize + 16, u'\0');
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
// give, so the converter never keeps decoded units back: what it holds after a read is the bytes of
// one unfinished character, which ucnv_toUCountPending counts. Large counts are decoded in bulk
// this way, at the speed of a whole read.
std::u16string DecodeCount(UConverter* converter, const char*& source, const char* end,
                           std::size_t count) {
  constexpr std::size_t kSlack = 16;
  const auto minCharSize =
      static_cast<std::size_t>(std::max<int8_t>(1, ucnv_getMinCharSize(converter)));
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

// A whole number out of a numeric argument, truncated toward zero; nothing for other kinds.
std::optional<std::int64_t> WholeNumber(const AutomationValue& value) {
  const AutomationValue::Kind kind = value.GetKind();
  if (kind != AutomationValue::Kind::kInteger && kind != AutomationValue::Kind::kNumber) {
    return std::nullopt;
  }
  const double number = std::trunc(value.AsNumber());
  if (!std::isfinite(number) || std::fabs(number) > 9.0e15) return std::nullopt;
  return static_cast<std::int64_t>(number);
}

std::optional<std::string> AsciiName(const AutomationValue& value) {
  if (value.GetKind() != AutomationValue::Kind::kText) return std::nullopt;
  const std::u16string wide = value.AsWide();
  std::string ascii;
  ascii.reserve(wide.size());
  for (char16_t unit : wide) {
    if (unit > 0x7F) return std::nullopt;
    ascii.push_back(static_cast<char>(unit));
  }
  return ascii;
}

class StreamObject final : public AutomationDispatch {
 public:
  explicit StreamObject(Charset charset) : charset_(std::move(charset)) {}

  std::optional<AutomationValue> Invoke(std::string_view name, InvokeKind kind,
                                        std::span<const AutomationValue> args) override {
    if (kind == InvokeKind::kPut) {
      if (args.size() != 1) return std::nullopt;
      bool done = false;
      if (SameName(name, "Type")) {
        done = PutType(args[0]);
      } else if (SameName(name, "Mode")) {
        done = PutMode(args[0]);
      } else if (SameName(name, "Position")) {
        done = PutPosition(args[0]);
      } else if (SameName(name, "Charset")) {
        done = PutCharset(args[0]);
      }
      return done ? std::optional<AutomationValue>(AutomationValue()) : std::nullopt;
    }
    if (SameName(name, "Open")) return Open(args);
    if (SameName(name, "Write")) return Write(args);
    if (SameName(name, "ReadText")) return ReadText(args);
    if (SameName(name, "Close")) return Close(args);
    if (!args.empty()) return std::nullopt;
    if (SameName(name, "Type")) return AutomationValue::Integer(type_);
    if (SameName(name, "Mode")) return AutomationValue::Integer(mode_);
    if (SameName(name, "Charset")) {
      return AutomationValue::Wide({charsetName_.begin(), charsetName_.end()});
    }
    if (!open_) return std::nullopt;
    if (SameName(name, "Position")) return AutomationValue::Number(static_cast<double>(position_));
    if (SameName(name, "Size")) return AutomationValue::Number(static_cast<double>(data_.size()));
    return std::nullopt;
  }

 private:
  bool PutType(const AutomationValue& value) {
    const std::optional<std::int64_t> type = WholeNumber(value);
    if (!type || (*type != kTypeBinary && *type != kTypeText)) return false;
    // Switching between bytes and text in the middle of the data would leave the position inside
    // a character, so an open stream changes type only at its start.
    if (open_ && position_ != 0) return false;
    type_ = static_cast<std::int32_t>(*type);
    decodedTo_.reset();
    return true;
  }

  bool PutMode(const AutomationValue& value) {
    const std::optional<std::int64_t> mode = WholeNumber(value);
    if (!mode || *mode < kModeUnknown || *mode > kModeReadWrite || open_) return false;
    mode_ = static_cast<std::int32_t>(*mode);
    return true;
  }

  bool PutPosition(const AutomationValue& value) {
    const std::optional<std::int64_t> position = WholeNumber(value);
    if (!open_ || !position || *position < 0) return false;
    if (static_cast<std::uint64_t>(*position) > data_.size()) return false;
    position_ = static_cast<std::size_t>(*position);
    decodedTo_.reset();
    return true;
  }

  // An unknown charset name fails the write and leaves the charset in force unchanged, so a later
  // ReadText still decodes (with the previous charset) rather than failing as well.
  bool PutCharset(const AutomationValue& value) {
    std::optional<std::string> name = AsciiName(value);
    if (!name) return false;
    Charset charset = OpenCharset(*name);
    if (charset.converter == nullptr) return false;
    charset_ = std::move(charset);
    decodedTo_.reset();
    charsetName_ = std::move(*name);
    return true;
  }

  // Opening a source (an address or a record) is not supported: only missing arguments are taken.
  std::optional<AutomationValue> Open(std::span<const AutomationValue> args) {
    if (open_) return std::nullopt;
    for (const AutomationValue& arg : args) {
      if (!arg.IsEmpty()) return std::nullopt;
    }
    open_ = true;
    position_ = 0;
    decodedTo_.reset();
    data_.clear();
    return AutomationValue();
  }

  std::optional<AutomationValue> Write(std::span<const AutomationValue> args) {
    if (!open_ || type_ != kTypeBinary || mode_ == kModeRead) return std::nullopt;
    if (args.size() != 1 || args[0].GetKind() != AutomationValue::Kind::kByteArray) {
      return std::nullopt;
    }
    const std::span<const std::uint8_t> bytes = args[0].AsBytes();
    const std::size_t overwritten = std::min(bytes.size(), data_.size() - position_);
    std::copy_n(bytes.begin(), overwritten, data_.begin() + static_cast<std::ptrdiff_t>(position_));
    data_.insert(data_.end(), bytes.begin() + static_cast<std::ptrdiff_t>(overwritten),
                 bytes.end());
    position_ += bytes.size();
    decodedTo_.reset();
    return AutomationValue();
  }

  std::optional<AutomationValue> ReadText(std::span<const AutomationValue> args) {
    if (!open_ || type_ != kTypeText || mode_ == kModeWrite || args.size() > 1) return std::nullopt;
    std::int64_t count = kReadAll;
    if (!args.empty() && !args[0].IsEmpty()) {
      const std::optional<std::int64_t> number = WholeNumber(args[0]);
      if (!number || (*number < 0 && *number != kReadAll)) return std::nullopt;
      count = *number;
    }
    UConverter* const converter = charset_.converter.get();
    const char* const data = reinterpret_cast<const char*>(data_.data());
    const char* begin = data + position_;
    const char* end = data + data_.size();
    const std::string_view mark = charset_.byteOrderMark;
    if (position_ == 0 && std::string_view(begin, end).starts_with(mark)) begin += mark.size();
    // An odd last byte of UTF-16 is half a unit: it is not read, not even as U+FFFD.
    if (ucnv_getMinCharSize(converter) == 2 && (end - begin) % 2 != 0) --end;
    // A read that goes on where the last counted read stopped goes on with the converter as that
    // read left it, with the bytes of an unfinished character already inside: a stateful charset
    // keeps its shift state, and reading a page in pieces gives the text of reading it whole.
    const char* source = begin;
    if (decodedTo_) {
      source = data + *decodedTo_;
    } else {
      ucnv_resetToUnicode(converter);
    }
    decodedTo_.reset();
    if (count == kReadAll) {
      std::u16string text = DecodeAll(converter, source, end);
      position_ = data_.size();
      return AutomationValue::Wide(std::move(text));
    }
    std::u16string text = DecodeCount(converter, source, end, static_cast<std::size_t>(count));
    UErrorCode status = U_ZERO_ERROR;
    const auto pending =
        static_cast<std::size_t>(std::max(0, ucnv_toUCountPending(converter, &status)));
    const auto fed = static_cast<std::size_t>(source - data);
    position_ = fed - std::min(pending, fed - position_);
    decodedTo_ = fed;
    return AutomationValue::Wide(std::move(text));
  }

  std::optional<AutomationValue> Close(std::span<const AutomationValue> args) {
    if (!open_ || !args.empty()) return std::nullopt;
    open_ = false;
    position_ = 0;
    decodedTo_.reset();
    std::vector<std::uint8_t>().swap(data_);  // a closed stream holds no memory
    return AutomationValue();
  }

  Charset charset_;
  std::string charsetName_ = "unicode";
  std::int32_t type_ = kTypeText;
  std::int32_t mode_ = kModeUnknown;
  bool open_ = false;
  std::size_t position_ = 0;
  // Where the converter stands after a counted read, when the next read goes on from it: set by a
  // counted read, cleared by every other change of the position, the charset or the bytes.
  std::optional<std::size_t> decodedTo_;
  std::vector<std::uint8_t> data_;
};

}  // namespace

std::shared_ptr<AutomationDispatch> CreateStreamObject() {
  Charset charset = OpenCharset("unicode");
  if (charset.converter == nullptr) return nullptr;
  return std::make_shared<StreamObject>(std::move(charset));
}

}  // namespace vantorel::platform
