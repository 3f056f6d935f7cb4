#include "platform/automation/automation_value.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "platform/automation/automation_dispatch.h"
#include "platform/codepage/code_page.h"
#include "platform/codepage/code_page_strings.h"

namespace vantorel::platform {
namespace {

// Objects whose default value is again an object are followed this far, then read as empty.
constexpr int kMaxDefaultValueDepth = 8;

std::u16string AsciiToWide(std::string_view ascii) {
  return {ascii.begin(), ascii.end()};
}

// Numbers convert without regard to the process locale (the GUI sets it from the user's
// environment, where the decimal separator may be a comma): the texts the system exchanges with
// its automation objects are always written with a point.
std::u16string FormatNumber(double value) {
  if (std::isnan(value)) return u"NaN";
  if (std::isinf(value)) return value > 0 ? u"Infinity" : u"-Infinity";
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 15);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return AsciiToWide(text);
}

// A number written as text: optional blanks, an optional sign, a decimal number, then only
// blanks. Hexadecimal forms, "nan" and "inf" are not numbers as text on the platform.
double ParseNumber(const std::u16string& text) {
  std::string ascii;
  ascii.reserve(text.size());
  for (char16_t unit : text) {
    if (unit > 0x7F) return 0;
    ascii.push_back(static_cast<char>(unit));
  }
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  std::size_t begin = 0;
  std::size_t end = ascii.size();
  while (begin < end && isBlank(ascii[begin])) ++begin;
  while (end > begin && isBlank(ascii[end - 1])) --end;
  if (begin < end && ascii[begin] == '+') ++begin;
  if (begin == end || ascii[begin] == '+') return 0;
  // Only decimal characters get through, so "inf", "nan" and the like read as 0.
  for (std::size_t i = begin; i < end; ++i) {
    if (std::string_view("0123456789+-.eE").find(ascii[i]) == std::string_view::npos) return 0;
  }
  double value = 0;
  const auto result =
      std::from_chars(ascii.data() + begin, ascii.data() + end, value, std::chars_format::general);
  if (result.ec != std::errc() || result.ptr != ascii.data() + end) return 0;
  return value;
}

}  // namespace

AutomationValue AutomationValue::Boolean(bool value) {
  return AutomationValue(Storage(value));
}
AutomationValue AutomationValue::Integer(std::int32_t value) {
  return AutomationValue(Storage(value));
}
AutomationValue AutomationValue::Number(double value) {
  return AutomationValue(Storage(value));
}
AutomationValue AutomationValue::Wide(std::u16string text) {
  AutomationValue value = SharedWide(std::make_shared<std::u16string>(std::move(text)));
  value.ownText_ = true;
  return value;
}
AutomationValue AutomationValue::SharedWide(std::shared_ptr<const std::u16string> text) {
  if (!text) text = std::make_shared<const std::u16string>();
  return AutomationValue(Storage(std::in_place_type<SharedText>, std::move(text)));
}

AutomationValue AutomationValue::Ansi(std::string_view text) {
  return Wide(MultiByteToWideString(CP_GBK, text));
}

AutomationValue AutomationValue::ByteArray(std::span<const std::uint8_t> bytes) {
  return ByteArray(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}
AutomationValue AutomationValue::ByteArray(std::vector<std::uint8_t>&& bytes) {
  return AutomationValue(Storage(std::move(bytes)));
}
AutomationValue AutomationValue::Object(std::shared_ptr<AutomationDispatch> object) {
  if (!object) return AutomationValue();
  return AutomationValue(Storage(std::move(object)));
}

AutomationValue AutomationValue::DefaultValue(int depth) const {
  const auto* object = std::get_if<std::shared_ptr<AutomationDispatch>>(&value_);
  if (object == nullptr || depth >= kMaxDefaultValueDepth) return AutomationValue();
  return (*object)->Invoke("", InvokeKind::kGet, {}).value_or(AutomationValue());
}

std::u16string AutomationValue::AsWide() const {
  return AsWide(0);
}

std::u16string AutomationValue::AsWide(int depth) const {
  switch (GetKind()) {
    case Kind::kText:
      return *std::get<SharedText>(value_);
    case Kind::kBoolean:
      return std::get<bool>(value_) ? u"True" : u"False";
    case Kind::kInteger:
      return AsciiToWide(std::to_string(std::get<std::int32_t>(value_)));
    case Kind::kNumber:
      return FormatNumber(std::get<double>(value_));
    case Kind::kObject:
      return DefaultValue(depth).AsWide(depth + 1);
    case Kind::kEmpty:
    case Kind::kByteArray:
      break;
  }
  return {};
}

std::optional<std::u16string_view> AutomationValue::TextView() const {
  const auto* text = std::get_if<SharedText>(&value_);
  if (text == nullptr) return std::nullopt;
  return std::u16string_view(**text);
}

std::shared_ptr<std::u16string> AutomationValue::UniqueText() const {
  const auto* text = std::get_if<SharedText>(&value_);
  if (!ownText_ || text == nullptr || text->use_count() != 1) return nullptr;
  // Made by Wide as a string of no one's constant, so whoever alone holds it may change it.
  return std::const_pointer_cast<std::u16string>(*text);
}

std::string AutomationValue::AsAnsi() const {
  // A text is converted where it lies: page texts run to hundreds of MiB, and a copy of the UTF-16
  // would only add to the memory the conversion needs. For the same reason the result is measured
  // first rather than given room for the longest result, two bytes for every unit of the text.
  const auto* text = std::get_if<SharedText>(&value_);
  const std::u16string converted = text == nullptr ? AsWide() : std::u16string();
  const std::u16string& wide = text == nullptr ? converted : **text;
  return WideToMultiByteString(CP_GBK, wide, 0, ResultRoom::kMeasureFirst);
}

double AutomationValue::AsNumber() const {
  return AsNumber(0);
}

double AutomationValue::AsNumber(int depth) const {
  switch (GetKind()) {
    case Kind::kNumber:
      return std::get<double>(value_);
    case Kind::kInteger:
      return std::get<std::int32_t>(value_);
    case Kind::kBoolean:
      return std::get<bool>(value_) ? -1 : 0;  // the platform's true is all bits set
    case Kind::kText:
      return ParseNumber(*std::get<SharedText>(value_));
    case Kind::kObject:
      return DefaultValue(depth).AsNumber(depth + 1);
    case Kind::kEmpty:
    case Kind::kByteArray:
      break;
  }
  return 0;
}

bool AutomationValue::AsBoolean() const {
  if (GetKind() == Kind::kBoolean) return std::get<bool>(value_);
  if (GetKind() == Kind::kText) {
    const std::u16string& text = *std::get<SharedText>(value_);
    const bool ascii = std::all_of(text.begin(), text.end(), [](char16_t u) { return u < 0x80; });
    if (ascii && SameName(std::string(text.begin(), text.end()), "true")) return true;
  }
  const double number = AsNumber();
  return number != 0 && !std::isnan(number);
}

std::span<const std::uint8_t> AutomationValue::AsBytes() const {
  const auto* bytes = std::get_if<std::vector<std::uint8_t>>(&value_);
  if (bytes == nullptr) return {};
  return *bytes;
}

std::shared_ptr<AutomationDispatch> AutomationValue::AsObject() const {
  const auto* object = std::get_if<std::shared_ptr<AutomationDispatch>>(&value_);
  return object == nullptr ? nullptr : *object;
}

}  // namespace vantorel::platform
