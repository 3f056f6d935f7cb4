#include "platform/codepage/code_page.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace vantorel::platform {
namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterHandle = std::unique_ptr<UConverter, ConverterCloser>;

ConverterHandle OpenConverter(const char* name, bool useFallbacks) {
  UErrorCode status = U_ZERO_ERROR;
  ConverterHandle converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) return nullptr;
  ucnv_setFallback(converter.get(), useFallbacks ? 1 : 0);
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
