#include "platform/codepage/code_page.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/codepage/unit_scan.h"

namespace vantorel::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

// Every character the code page cannot hold becomes its substitute ("?"). ICU's own substitution
// drops the default-ignorable characters instead (a zero-width space, a variation selector, a
// byte-order mark inside a text): a text of nothing else would convert to nothing, which the calls
// take for a failure, and elsewhere the characters would vanish without a trace.
void SubstituteEveryCharacter(const void* /*context*/, UConverterFromUnicodeArgs* arguments,
                              const UChar* /*units*/, int32_t /*length*/, UChar32 /*codePoint*/,
                              UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;
  *status = U_ZERO_ERROR;
  ucnv_cbFromUWriteSub(arguments, 0, status);
}

ConverterHandle OpenConverter(const char* name, bool useFallbacks) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterHandle converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(converter.get(), useFallbacks ? 1 : 0);
  ucnv_setFromUCallBack(converter.get(), &SubstituteEveryCharacter, nullptr, nullptr, nullptr,
                        &status);
  if (U_FAILURE(status)) return nullptr;
  return converter;
}

// The converter for a code page, opened once per thread; null for a code page we do not know.
UConverter* ConverterFor(std::uint32_t codePage) {
  thread_local ConverterHandle gbk;
  thread_local ConverterHandle utf8;
  switch (codePage) {
    case CP_GBK:
      if (!gbk) gbk = OpenConverter("windows-936-2000", /*useFallbacks=*/true);
      return gbk.get();
    case CP_UTF8:
      if (!utf8) utf8 = OpenConverter("UTF-8", /*useFallbacks=*/false);
      return utf8.get();
    default:
      return nullptr;
  }
}

// Runs one streaming conversion step function over the whole source. With no target (capacity 0)
// it only counts, through a small scratch buffer; with a target it writes and reports overflow as
// a failure. Returns the number of target units, or -1 when the target was too small.
template <typename Source, typename Target, typename Step>
std::int64_t Convert(const Source* source, std::int64_t sourceLength, Target* target,
                     std::int64_t capacity, Step step) {
  const Source* in = source;
  const Source* inEnd = source + sourceLength;
  if (capacity == 0) {
    Target scratch[1024];
    std::int64_t total = 0;
    UErrorCode status;
    do {
      status = U_ZERO_ERROR;
      Target* out = scratch;
      step(&out, scratch + 1024, &in, inEnd, &status);
      total += out - scratch;
    } while (status == U_BUFFER_OVERFLOW_ERROR);
    return U_FAILURE(status) ? 0 : total;
  }
  Target* out = target;
  UErrorCode status = U_ZERO_ERROR;
  step(&out, target + capacity, &in, inEnd, &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) return -1;
  return U_FAILURE(status) ? 0 : out - target;
}

// Replaces each base character followed by a non-spacing mark with the precomposed character
// where Unicode has one, as many marks as compose in turn.
std::u16string ComposeMarks(const char16_t* wide, std::int64_t length) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
  std::u16string composed;
  composed.reserve(static_cast<std::size_t>(length));
  std::int64_t i = 0;
  while (i < length) {
    UChar32 base;
    U16_NEXT(wide, i, length, base);
    while (nfc != nullptr && i < length) {
      std::int64_t next = i;
      UChar32 mark;
      U16_NEXT(wide, next, length, mark);
      if (u_charType(mark) != U_NON_SPACING_MARK) break;
      const UChar32 precomposed = nfc->composePair(base, mark);
      if (precomposed < 0) break;
      base = precomposed;
      i = next;
    }
    if (U_IS_BMP(base)) {
      composed.push_back(static_cast<char16_t>(base));
    } else {
      composed.push_back(static_cast<char16_t>(U16_LEAD(base)));
      composed.push_back(static_cast<char16_t>(U16_TRAIL(base)));
    }
  }
  return composed;
}

bool HasNonSpacingMark(const char16_t* wide, std::int64_t length) {
  for (std::int64_t i = 0; i < length; ++i) {
    if (u_charType(wide[i]) == U_NON_SPACING_MARK) return true;
  }
  return false;
}

std::int64_t StringLength(const char* text) {
  return static_cast<std::int64_t>(std::strlen(text));
}
std::int64_t StringLength(const char16_t* text) {
  return static_cast<std::int64_t>(std::char_traits<char16_t>::length(text));
}

// How many leading bytes or units are ASCII. Both code pages map 00 to 7F to the same UTF-16
// units and back, and no character of either begins inside such a run, so that run is copied
// directly and only the rest is handed to ICU: headers, addresses and markup are mostly ASCII,
// and ICU costs tens of instructions per byte.
// Eight bytes (or four UTF-16 units) are checked at a time: the high bits of every unit masked in
// one 64-bit word.
template <typename Unit>
std::int64_t AsciiPrefix(const Unit* units, std::int64_t length) {
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
  constexpr std::uint64_t kHighBits =
      sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
  constexpr std::int64_t kPerWord = 8 / sizeof(Unit);
  std::int64_t count = 0;
  for (; count + kPerWord <= length; count += kPerWord) {
    std::uint64_t word;
    std::memcpy(&word, units + count, sizeof word);
    if ((word & kHighBits) != 0) break;
  }
  while (count < length && static_cast<std::uint32_t>(units[count]) < 0x80) ++count;
  return count;
}

// Code page 936's bytes for every UTF-16 unit outside the surrogates, as the converter gives them
// for the unit alone: a value below 0x100 is one byte, a larger one a lead byte (high) and its
// second byte (low); 0 where the unit is left to the converter. The converter keeps no state
// between such units, so their bytes in any text are these. Texts of many MiB turn into code
// page 936 a lookup per unit instead of tens of instructions each.
class GbkEncodeTable {
 public:
  static const GbkEncodeTable& Instance() {
    static const GbkEncodeTable table;
    return table;
  }

  std::uint16_t BytesOf(char16_t unit) const { return bytes_[unit]; }

 private:
  GbkEncodeTable() : bytes_() {
    const ConverterHandle converter = OpenConverter("windows-936-2000", /*useFallbacks=*/true);
    if (!converter) return;
    std::u16string units;
    for (std::uint32_t unit = 0x80; unit <= 0xFFFF; ++unit) {
      if (!U16_IS_SURROGATE(unit)) units.push_back(static_cast<char16_t>(unit));
    }
    // Room for four bytes a unit, more than any unit becomes; each byte comes with the index of
    // the unit it was made from.
    std::string encoded(units.size() * 4, '\0');
    std::vector<std::int32_t> offsets(encoded.size(), -1);
    char* out = encoded.data();
    const char16_t* in = units.data();
    UErrorCode status = U_ZERO_ERROR;
    ucnv_fromUnicode(converter.get(), &out, encoded.data() + encoded.size(), &in,
                     units.data() + units.size(), offsets.data(), /*flush=*/1, &status);
    if (U_FAILURE(status)) return;
    const std::size_t length = static_cast<std::size_t>(out - encoded.data());
    for (std::size_t i = 0; i < length;) {
      std::size_t next = i + 1;
      while (next < length && offsets[next] == offsets[i]) ++next;
      const auto first = static_cast<unsigned char>(encoded[i]);
      std::uint16_t value = 0;
      if (next - i == 1 && first != 0) {
        value = first;
      } else if (next - i == 2 && first >= 0x81) {
        value = static_cast<std::uint16_t>(first << 8 | static_cast<unsigned char>(encoded[i + 1]));
      }
      if (offsets[i] >= 0 && static_cast<std::size_t>(offsets[i]) < units.size()) {
        bytes_[units[static_cast<std::size_t>(offsets[i])]] = value;
      }
      i = next;
    }
  }

  std::array<std::uint16_t, 0x10000> bytes_;
};

// UTF-16 units to code page 936 through the table, handing the units it does not hold (the
// surrogates, in pairs or alone) to the converter in runs. A run never ends inside a pair, and the
// converter keeps nothing from one pair to the next, so the result is that of one conversion.
// Counts only when there is no target (capacity 0); returns -1 when the target is too small, 0
// when the converter fails.
std::int64_t EncodeGbk(UConverter* converter, const char16_t* wide, std::int64_t length,
                       char* target, std::int64_t capacity) {
  const GbkEncodeTable& table = GbkEncodeTable::Instance();
  const bool counting = capacity == 0;
  std::int64_t written = 0;
  std::int64_t i = 0;
  while (i < length) {
    const std::int64_t ascii = static_cast<std::int64_t>(
        PlainRunLength<char16_t, true>(wide + i, static_cast<std::size_t>(length - i)));
    if (!counting) {
      if (capacity - written < ascii) return -1;
      NarrowAscii(wide + i, static_cast<std::size_t>(ascii), target + written);
    }
    written += ascii;
    i += ascii;
    for (; i < length && wide[i] >= 0x80; ++i) {
      const std::uint16_t bytes = table.BytesOf(wide[i]);
      if (bytes == 0) {
        std::int64_t end = i + 1;
        while (end < length && wide[end] >= 0x80 && table.BytesOf(wide[end]) == 0) ++end;
        ucnv_resetFromUnicode(converter);
        const std::int64_t converted = Convert(
            wide + i, end - i, counting ? nullptr : target + written,
            counting ? 0 : capacity - written,
            [converter](char** out, char* outEnd, const char16_t** in, const char16_t* inEnd,
                        UErrorCode* status) {
              ucnv_fromUnicode(converter, out, outEnd, in, inEnd, nullptr, /*flush=*/1, status);
            });
        if (converted < 0) return -1;
        if (converted == 0) return 0;
        written += converted;
        i = end - 1;
      } else if (bytes < 0x100) {
        if (!counting) {
          if (capacity - written < 1) return -1;
          target[written] = static_cast<char>(bytes);
        }
        written += 1;
      } else {
        if (!counting) {
          if (capacity - written < 2) return -1;
          target[written] = static_cast<char>(bytes >> 8);
          target[written + 1] = static_cast<char>(bytes & 0xFF);
        }
        written += 2;
      }
    }
  }
  return written;
}

}  // namespace

std::int64_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* multiByte,
                                 std::int64_t multiByteLength, char16_t* wide,
                                 std::int64_t wideCapacity) {
  UConverter* converter = ConverterFor(codePage);
  if (converter == nullptr || flags != 0 || multiByte == nullptr || wideCapacity < 0) return 0;
  if (wideCapacity > 0 && wide == nullptr) return 0;
  if (multiByteLength == -1) multiByteLength = StringLength(multiByte) + 1;
  if (multiByteLength <= 0) return 0;
  const std::int64_t ascii = AsciiPrefix(multiByte, multiByteLength);
  if (wideCapacity > 0) {
    if (ascii > wideCapacity) return 0;
    std::copy_n(reinterpret_cast<const unsigned char*>(multiByte), ascii, wide);
  }
  if (ascii == multiByteLength) return ascii;
  if (wideCapacity > 0 && ascii == wideCapacity) return 0;
  ucnv_resetToUnicode(converter);
  const std::int64_t written =
      Convert(multiByte + ascii, multiByteLength - ascii, wideCapacity > 0 ? wide + ascii : nullptr,
              wideCapacity > 0 ? wideCapacity - ascii : 0,
              [converter](char16_t** out, char16_t* outEnd, const char** in, const char* inEnd,
                          UErrorCode* status) {
                ucnv_toUnicode(converter, out, outEnd, in, inEnd, nullptr, /*flush=*/1, status);
              });
  return written <= 0 ? 0 : ascii + written;
}

std::int64_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* wide,
                                 std::int64_t wideLength, char* multiByte,
                                 std::int64_t multiByteCapacity) {
  UConverter* converter = ConverterFor(codePage);
  if (converter == nullptr || wide == nullptr || multiByteCapacity < 0) return 0;
  if ((flags & ~WC_COMPOSITECHECK) != 0) return 0;
  // Composition is a property of the code pages that have precomposed characters, as with the
  // original call; UTF-8 refuses the flag.
  if (codePage == CP_UTF8 && flags != 0) return 0;
  if (multiByteCapacity > 0 && multiByte == nullptr) return 0;
  if (wideLength == -1) wideLength = StringLength(wide) + 1;
  if (wideLength <= 0) return 0;
  // The unit before the first non-ASCII one stays out of the direct copy: a combining mark after
  // it may compose with it.
  std::int64_t ascii = AsciiPrefix(wide, wideLength);
  if (ascii < wideLength && ascii > 0) --ascii;
  if (multiByteCapacity > 0) {
    if (ascii > multiByteCapacity) return 0;
    std::transform(wide, wide + ascii, multiByte,
                   [](char16_t unit) { return static_cast<char>(unit); });
  }
  if (ascii == wideLength) return ascii;
  if (multiByteCapacity > 0 && ascii == multiByteCapacity) return 0;
  wide += ascii;
  wideLength -= ascii;
  if (multiByteCapacity > 0) {
    multiByte += ascii;
    multiByteCapacity -= ascii;
  }
  std::u16string composed;
  if ((flags & WC_COMPOSITECHECK) != 0 && HasNonSpacingMark(wide, wideLength)) {
    composed = ComposeMarks(wide, wideLength);
    wide = composed.data();
    wideLength = static_cast<std::int64_t>(composed.size());
  }
  if (codePage == CP_GBK) {
    const std::int64_t written =
        EncodeGbk(converter, wide, wideLength, multiByte, multiByteCapacity);
    return written <= 0 ? 0 : ascii + written;
  }
  ucnv_resetFromUnicode(converter);
  const std::int64_t written =
      Convert(wide, wideLength, multiByte, multiByteCapacity,
              [converter](char** out, char* outEnd, const char16_t** in, const char16_t* inEnd,
                          UErrorCode* status) {
                ucnv_fromUnicode(converter, out, outEnd, in, inEnd, nullptr, /*flush=*/1, status);
              });
  return written <= 0 ? 0 : ascii + written;
}

}  // namespace vantorel::platform
