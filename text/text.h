// Text: the system's string type, and the helpers that join and compare texts.
//
// A Text is an owned run of code-page-936 (GBK) bytes that never holds a NUL byte: every way of
// making one stops at the first NUL, so a Text always reads the same as the C string it replaces.
// A missing text and the empty text are the same thing. Lengths and positions count bytes;
// positions count from 1 and -1 means "not found" (see text_primitives.h).
//
// Values only; safe to use from any thread as long as one object is not written concurrently.
#pragma once

#include <compare>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace vantorel {

class Text {
 public:
  Text() = default;
  // The bytes up to the first NUL (or all of them): a Text never carries a NUL inside.
  explicit Text(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}
  // A C string; a null pointer is the empty text, as a missing text is.
  Text(const char* cString)
      : Text(cString ? std::string_view(cString) : std::string_view()) {
  }  // NOLINT(google-explicit-constructor)

  // Takes the string's bytes up to the first NUL without copying them; storage that an early NUL
  // leaves mostly unused is given back.
  static Text FromString(std::string&& bytes);
  // The same, where the caller has already looked for the NUL in the bytes before `searchFrom` and
  // found none (a reader that searched each piece while it was fresh in the cache), so that a
  // large text is not searched twice. Only the rest is searched.
  static Text FromString(std::string&& bytes, std::size_t searchFrom);

  std::string_view View() const { return bytes_; }
  operator std::string_view() const { return bytes_; }  // NOLINT(google-explicit-constructor)
  // NUL-terminated, for platform calls that want a C string.
  const char* CStr() const { return bytes_.c_str(); }
  std::int64_t Length() const { return static_cast<std::int64_t>(bytes_.size()); }
  bool Empty() const { return bytes_.empty(); }

  Text& operator+=(const Text& other) {
    bytes_ += other.bytes_;
    return *this;
  }
  // Appends raw bytes; like the constructor, stops at a NUL among them.
  Text& Append(std::string_view bytes);
  void Reserve(std::int64_t capacity) { bytes_.reserve(static_cast<std::size_t>(capacity)); }

  // Equality and order are CompareText's: unsigned bytes, no case folding.
  friend bool operator==(const Text& a, const Text& b) = default;
  friend std::strong_ordering operator<=>(const Text& a, const Text& b);

 private:
  std::string bytes_;
};

// -1, 0 or 1 from the first differing byte taken as unsigned, or from the lengths when one text
// is the start of the other. No case folding; the empty text equals only the empty text.
int CompareText(const Text& a, const Text& b);

// One new text made of the given ones in order; each part counts up to its first NUL, so plain
// byte views can be joined as texts.
Text JoinTexts(std::initializer_list<std::string_view> parts);
template <typename... Parts>
Text JoinTexts(const Parts&... parts) {
  return JoinTexts({std::string_view(parts)...});
}

}  // namespace vantorel
