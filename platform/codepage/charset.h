// Charsets by name: a decoder that turns the bytes of a charset named by a page or a caller into
// UTF-16, in as many calls as the caller likes, as one decoding of all the bytes would.
//
// A name is any name the system has for a charset: its IANA name or one of its aliases, with
// ASCII letters compared without case and the punctuation of names ("-", "_", ...) as the system
// compares them. Only plain names are looked up: ASCII letters, digits and "-_.:+()", 1 to 64 of
// them; any other name is unknown. "unicode" (any case) is UTF-16 with the low byte first. A label
// whose registered charset is a subset of what pages under it hold decodes as the wider one:
// GB2312 as GBK (code page 936), ISO-8859-1 as windows-1252, EUC-KR as code page 949.
//
// Decoding never fails: every byte sequence that is not valid in the charset becomes U+FFFD. The
// decoder keeps what one call leaves for the next, the shift state of a stateful charset and the
// bytes of a character cut at the end of the bytes handed in, so that bytes decoded in pieces give
// the text of decoding them whole; where the bytes end, a character cut off becomes U+FFFD.
//
// A decoder is used by one thread at a time. Each backend defines the members below; the shared
// part (charset.cc) checks names before the backend sees them.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel::platform {

class CharsetDecoder {
 public:
  // No limit on the units of a call: decode to the end of the bytes.
  static constexpr std::size_t kAllUnits = static_cast<std::size_t>(-1);

  // The decoder for a charset name, at the start of its bytes; nothing for a name the system does
  // not know.
  static std::optional<CharsetDecoder> Open(std::string_view name);

  CharsetDecoder(CharsetDecoder&& other) noexcept;
  CharsetDecoder& operator=(CharsetDecoder&& other) noexcept;
  ~CharsetDecoder();

  // The byte-order mark that bytes in this charset may start with, which tells how they were
  // written and is not part of their text: FF FE for "unicode", EF BB BF for UTF-8, none (empty)
  // for the others. Dropping it is the caller's choice.
  std::string_view ByteOrderMark() const;

  // Whether the charset is UTF-16, whose characters are made of two-byte units: an odd last byte is
  // half a unit.
  bool HasTwoByteUnits() const;

  // Back to the start of the bytes: no shift state, no bytes held.
  void Reset();

  // Decodes the bytes from `source` on, going on from where the last call left the decoder, until
  // the text holds at least `count` UTF-16 units or the bytes run out at `end`, which is their
  // end: there the decoder flushes, and a character cut off becomes U+FFFD. A character is never
  // cut, so the text may run a few units past `count`. Moves `source` behind the bytes taken in;
  // the last PendingBytes() of those are the start of a character not yet decoded, which the next
  // call finishes.
  std::u16string Decode(const char*& source, const char* end, std::size_t count = kAllUnits);

  // How many bytes the decoder holds of a character it has not finished.
  std::size_t PendingBytes() const;

 private:
  struct State;  // the backend's

  explicit CharsetDecoder(std::unique_ptr<State> state);

  // The backend's lookup of a plain name: nothing for a name the system does not know.
  static std::optional<CharsetDecoder> OpenKnown(std::string_view name);

  std::unique_ptr<State> state_;
};

}  // namespace vantorel::platform
