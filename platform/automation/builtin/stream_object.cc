#include "platform/automation/builtin/stream_object.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage/charset.h"

namespace vantorel::platform {
namespace {

constexpr std::int32_t kTypeBinary = 1;
constexpr std::int32_t kTypeText = 2;
constexpr std::int32_t kModeUnknown = 0;
constexpr std::int32_t kModeRead = 1;
constexpr std::int32_t kModeWrite = 2;
constexpr std::int32_t kModeReadWrite = 3;
constexpr std::int64_t kReadAll = -1;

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
  explicit StreamObject(CharsetDecoder charset) : charset_(std::move(charset)) {}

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
    std::optional<CharsetDecoder> charset = CharsetDecoder::Open(*name);
    if (!charset) return false;
    charset_ = std::move(*charset);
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
    const char* const data = reinterpret_cast<const char*>(data_.data());
    const char* begin = data + position_;
    const char* end = data + data_.size();
    const std::string_view mark = charset_.ByteOrderMark();
    if (position_ == 0 && std::string_view(begin, end).starts_with(mark)) begin += mark.size();
    // An odd last byte of UTF-16 is half a unit: it is not read, not even as U+FFFD.
    if (charset_.HasTwoByteUnits() && (end - begin) % 2 != 0) --end;
    // A read that goes on where the last counted read stopped goes on with the decoder as that
    // read left it, with the bytes of an unfinished character already inside: a stateful charset
    // keeps its shift state, and reading a page in pieces gives the text of reading it whole.
    const char* source = begin;
    if (decodedTo_) {
      source = data + *decodedTo_;
    } else {
      charset_.Reset();
    }
    decodedTo_.reset();
    if (count == kReadAll) {
      std::u16string text = charset_.Decode(source, end);
      position_ = data_.size();
      return AutomationValue::Wide(std::move(text));
    }
    std::u16string text = charset_.Decode(source, end, static_cast<std::size_t>(count));
    const std::size_t pending = charset_.PendingBytes();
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

  CharsetDecoder charset_;
  std::string charsetName_ = "unicode";
  std::int32_t type_ = kTypeText;
  std::int32_t mode_ = kModeUnknown;
  bool open_ = false;
  std::size_t position_ = 0;
  // Where the decoder stands after a counted read, when the next read goes on from it: set by a
  // counted read, cleared by every other change of the position, the charset or the bytes.
  std::optional<std::size_t> decodedTo_;
  std::vector<std::uint8_t> data_;
};

}  // namespace

std::shared_ptr<AutomationDispatch> CreateStreamObject() {
  std::optional<CharsetDecoder> charset = CharsetDecoder::Open("unicode");
  if (!charset) return nullptr;
  return std::make_shared<StreamObject>(std::move(*charset));
}

}  // namespace vantorel::platform
