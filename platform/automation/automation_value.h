// AutomationValue: the variant value that goes in and out of automation objects, standing in for
// the platform's VARIANT.
//
// A value is empty, a boolean, a 32-bit integer, a double, a text (UTF-16, as the platform's
// strings are), an array of unsigned bytes, or an object. Texts of the system go in and come out
// converted from and to code page 936. Reading a value as another kind converts where the
// platform would (numbers and booleans to text, numeric text to a number, an object to its default
// value) and otherwise gives the empty result of the kind asked: "", 0, false, no bytes, no object.
// Nothing throws.
//
// A value is used on the thread of the apartment whose objects it may hold.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vantorel::platform {

class AutomationDispatch;

class AutomationValue {
 public:
  enum class Kind { kEmpty, kBoolean, kInteger, kNumber, kText, kByteArray, kObject };

  AutomationValue() = default;
  static AutomationValue Boolean(bool value);
  static AutomationValue Integer(std::int32_t value);
  static AutomationValue Number(double value);
  static AutomationValue Wide(std::u16string text);
  // A text held together with whoever made it, not copied: a script host hands out the texts it
  // keeps this way. Values never change a text they hold.
  static AutomationValue SharedWide(std::shared_ptr<const std::u16string> text);
  // Code-page-936 bytes, converted to UTF-16.
  static AutomationValue Ansi(std::string_view text);
  static AutomationValue ByteArray(std::span<const std::uint8_t> bytes);
  static AutomationValue ByteArray(std::vector<std::uint8_t>&& bytes);
  static AutomationValue Object(std::shared_ptr<AutomationDispatch> object);

  Kind GetKind() const { return static_cast<Kind>(value_.index()); }
  bool IsEmpty() const { return GetKind() == Kind::kEmpty; }

  std::u16string AsWide() const;
  // The UTF-16 of a text value where it lies, for reading texts of many MiB without a copy; none
  // for every other kind (AsWide converts those). Valid while the value lives unchanged.
  std::optional<std::u16string_view> TextView() const;
  // The storage of a text made with Wide while this value is its only holder, for a callee that is
  // handed a text of many MiB and makes its result in the text's own place; null when the text is
  // shared or came from SharedWide, and the callee copies instead. The value reads the changed
  // text from then on, so a caller hands a text this way only when it reads it no more.
  std::shared_ptr<std::u16string> UniqueText() const;
  // The text converted to code page 936; characters it cannot hold become "?".
  std::string AsAnsi() const;
  double AsNumber() const;
  bool AsBoolean() const;
  // The bytes of a byte array; empty for every other kind.
  std::span<const std::uint8_t> AsBytes() const;
  // The object of an object value; null for every other kind.
  std::shared_ptr<AutomationDispatch> AsObject() const;

 private:
  // A text is shared between copies of a value (and with its maker, see SharedWide): texts of
  // many MiB cross the automation boundary, and a value never changes its text.
  using SharedText = std::shared_ptr<const std::u16string>;
  using Storage = std::variant<std::monostate, bool, std::int32_t, double, SharedText,
                               std::vector<std::uint8_t>, std::shared_ptr<AutomationDispatch>>;
  explicit AutomationValue(Storage value) : value_(std::move(value)) {}

  // An object reads as its default value; the depth bound stops objects that return themselves.
  AutomationValue DefaultValue(int depth) const;
  std::u16string AsWide(int depth) const;
  double AsNumber(int depth) const;

  Storage value_;
  // Whether the text was made here, as no one's constant, and may be changed by its only holder.
  bool ownText_ = false;
};

}  // namespace vantorel::platform
