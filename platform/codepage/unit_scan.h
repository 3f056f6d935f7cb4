// Block-at-a-time scanning and copying of code-page bytes and UTF-16 units, for the routines that
// walk texts of many MiB looking for a few units that matter (escapes, quotes, line breaks,
// non-ASCII characters) and copy the runs between them as they are.
//
// PlainRunLength measures the run of units before the first stop and CopyPlainRun copies it;
// WidenAscii, WidenAsciiRun and NarrowAscii copy ASCII between the two widths; RunWriter builds
// long strings from such runs; FindBytes finds a byte string in another. Sixteen bytes are
// looked at together with the processor's vector instructions where it has them (SSE2), else
// eight in a 64-bit word on a machine that keeps its words low byte first; elsewhere the same
// results come one unit at a time. Pure functions; any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantorel::platform {

namespace unit_scan_detail {

template <typename Unit>
constexpr std::uint32_t Value(Unit unit) {
  return static_cast<std::make_unsigned_t<Unit>>(unit);
}

template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
constexpr bool IsStop(Unit unit) {
  return ((unit == kStops) || ...) || (kStopAtNonAscii && Value(unit) >= 0x80);
}

#if defined(__SSE2__)

constexpr std::size_t kBlockBytes = 16;
// The mask below has one bit per byte.
constexpr std::size_t kMaskBitsPerByte = 1;

template <typename Unit>
__m128i Splat(Unit unit) {
  if constexpr (sizeof(Unit) == 1) return _mm_set1_epi8(static_cast<char>(unit));
  return _mm_set1_epi16(static_cast<short>(unit));
}

template <typename Unit>
__m128i Equal(__m128i a, __m128i b) {
  if constexpr (sizeof(Unit) == 1) return _mm_cmpeq_epi8(a, b);
  return _mm_cmpeq_epi16(a, b);
}

// Bits set for the bytes of every stop among the block's units (none when there is none).
template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
std::uint32_t StopMask(__m128i block) {
  std::uint32_t mask = static_cast<std::uint32_t>(
      _mm_movemask_epi8((Equal<Unit>(block, Splat<Unit>(kStops)) | ... | _mm_setzero_si128())));
  if constexpr (kStopAtNonAscii) {
    if constexpr (sizeof(Unit) == 1) {
      mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(block));
    } else {
      const __m128i ascii =
          _mm_cmpeq_epi16(_mm_and_si128(block, _mm_set1_epi16(-0x80)), _mm_setzero_si128());
      mask |= static_cast<std::uint32_t>(_mm_movemask_epi8(ascii)) ^ 0xFFFFU;
    }
  }
  return mask;
}

template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
std::uint32_t StopMaskAt(const Unit* units) {
  return StopMask<Unit, kStopAtNonAscii, kStops...>(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(units)));
}

inline void CopyBlock(const void* from, void* to) {
  _mm_storeu_si128(static_cast<__m128i*>(to), _mm_loadu_si128(static_cast<const __m128i*>(from)));
}

#elif defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__

constexpr std::size_t kBlockBytes = 8;
// The mask below has its bits at the top of each unit's lane: eight bits per byte.
constexpr std::size_t kMaskBitsPerByte = 8;

template <typename Unit>
constexpr std::uint64_t Broadcast(std::uint64_t value) {
  return value * (sizeof(Unit) == 1 ? 0x0101010101010101ULL : 0x0001000100010001ULL);
}

// The top bit of every lane of `word` that is zero, and possibly of lanes above such a lane (the
// borrow runs upwards); the lowest bit set is always that of the first zero lane.
template <typename Unit>
constexpr std::uint64_t ZeroLanes(std::uint64_t word) {
  constexpr std::uint64_t kTop = sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0x8000800080008000ULL;
  return (word - Broadcast<Unit>(1)) & ~word & kTop;
}

// Each term's lowest bit lies in its first matching lane, so the lowest bit of them all lies in
// the first stop.
template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
std::uint64_t StopMaskAt(const Unit* units) {
  constexpr std::uint64_t kNonAscii =
      sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
  std::uint64_t word;
  std::memcpy(&word, units, sizeof word);
  std::uint64_t mask = kStopAtNonAscii ? word & kNonAscii : 0;
  return mask | (ZeroLanes<Unit>(word ^ Broadcast<Unit>(Value(kStops))) | ... | 0);
}

inline void CopyBlock(const void* from, void* to) {
  std::memcpy(to, from, kBlockBytes);
}

#else

constexpr std::size_t kBlockBytes = 0;  // one unit at a time
constexpr std::size_t kMaskBitsPerByte = 1;

#endif

// The index of the first stop in a block whose mask is not zero.
template <typename Unit, typename Mask>
std::size_t FirstStop(Mask mask) {
  return static_cast<std::size_t>(std::countr_zero(mask)) / (kMaskBitsPerByte * sizeof(Unit));
}

}  // namespace unit_scan_detail

// How many units at the start of `units` are none of `kStops` and, with kStopAtNonAscii, all
// below 0x80: the index of the first stop, or `length` when there is none.
template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
[[gnu::always_inline]] inline std::size_t PlainRunLength(const Unit* units, std::size_t length) {
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
  using namespace unit_scan_detail;
  std::size_t i = 0;
  if constexpr (kBlockBytes != 0) {
    constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Unit);
    for (; length - i >= kPerBlock; i += kPerBlock) {
      const auto mask = StopMaskAt<Unit, kStopAtNonAscii, kStops...>(units + i);
      if (mask != 0) return i + FirstStop<Unit>(mask);
    }
  }
  while (i < length && !IsStop<Unit, kStopAtNonAscii, kStops...>(units[i])) ++i;
  return i;
}

// The most bytes CopyPlainRun writes past the run it copies.
inline constexpr std::size_t kCopyPlainRunOverrun = unit_scan_detail::kBlockBytes;

// Copies the units before the first stop (as PlainRunLength finds it) from `units` to `out` and
// returns their number. It may write past them (at most kCopyPlainRunOverrun bytes), never more
// than `length` units in all, so `out` must have room for `length` units; what lies past the run
// is for the caller to overwrite.
template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
[[gnu::always_inline]] inline std::size_t CopyPlainRun(const Unit* units, std::size_t length,
                                                       Unit* out) {
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
  using namespace unit_scan_detail;
  std::size_t i = 0;
  if constexpr (kBlockBytes != 0) {
    constexpr std::size_t kPerBlock = kBlockBytes / sizeof(Unit);
    for (; length - i >= kPerBlock; i += kPerBlock) {
      CopyBlock(units + i, out + i);
      const auto mask = StopMaskAt<Unit, kStopAtNonAscii, kStops...>(units + i);
      if (mask != 0) return i + FirstStop<Unit>(mask);
    }
  }
  for (; i < length && !IsStop<Unit, kStopAtNonAscii, kStops...>(units[i]); ++i) out[i] = units[i];
  return i;
}

// Builds a string of many MiB at the end of `target` without filling it first: units are written
// into a small buffer, which goes onto the string whenever it fills, so each unit is written to
// memory once. Flush before reading the string.
template <typename Unit>
class RunWriter {
 public:
  explicit RunWriter(std::basic_string<Unit>& target) : target_(target) {}
  RunWriter(const RunWriter&) = delete;
  RunWriter& operator=(const RunWriter&) = delete;

  // Where the next units go, with room for at least `count` of them (at most kRoom).
  Unit* Room(std::size_t count) {
    if (kRoom - used_ < count) Flush();
    return buffer_ + used_;
  }
  // How many units may go at Room() before the next flush.
  std::size_t Free() const { return kRoom - used_; }
  // The length the string will have once flushed.
  std::size_t Size() const { return target_.size() + used_; }
  // Takes the `count` units written at Room().
  void Wrote(std::size_t count) { used_ += count; }
  void Put(Unit unit) {
    *Room(1) = unit;
    ++used_;
  }
  void Flush() {
    target_.append(buffer_, used_);
    used_ = 0;
  }

  static constexpr std::size_t kRoom = 16384 / sizeof(Unit);

 private:
  std::basic_string<Unit>& target_;
  std::size_t used_ = 0;
  Unit buffer_[kRoom];
};

// Copies the ASCII bytes at the start of `bytes` to UTF-16 units, up to the first byte of 0x80 or
// more, and returns their number. `units` has room for `length` units.
inline std::size_t WidenAsciiRun(const char* bytes, std::size_t length, char16_t* units) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; length - i >= 16; i += 16) {
    const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
    if (_mm_movemask_epi8(block) != 0) break;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i),
                     _mm_unpacklo_epi8(block, _mm_setzero_si128()));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(units + i + 8),
                     _mm_unpackhi_epi8(block, _mm_setzero_si128()));
  }
#endif
  for (; i < length && static_cast<unsigned char>(bytes[i]) < 0x80; ++i) {
    units[i] = static_cast<char16_t>(bytes[i]);
  }
  return i;
}

// Copies `length` ASCII bytes to UTF-16 units.
inline void WidenAscii(const char* bytes, std::size_t length, char16_t* units) {
  const std::size_t widened = WidenAsciiRun(bytes, length, units);
  for (std::size_t i = widened; i < length; ++i) {
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
  }
}

// Copies `length` UTF-16 units below 0x80 to bytes.
inline void NarrowAscii(const char16_t* units, std::size_t length, char* bytes) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; length - i >= 16; i += 16) {
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(units + i + 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < length; ++i) bytes[i] = static_cast<char>(units[i]);
}

// The first place of `sought` (`soughtLength` bytes, at least one) in `bytes` (`length`), or null:
// the C library's memmem where it has one (a two-way search at memory speed), else the standard
// library's search.
inline const char* FindBytes(const char* bytes, std::size_t length, const char* sought,
                             std::size_t soughtLength) {
#if defined(__GLIBC__)
  return static_cast<const char*>(memmem(bytes, length, sought, soughtLength));
#else
  const std::string_view haystack(bytes, length);
  const std::size_t at = haystack.find(std::string_view(sought, soughtLength));
  return at == std::string_view::npos ? nullptr : bytes + at;
#endif
}

}  // namespace vantorel::platform
