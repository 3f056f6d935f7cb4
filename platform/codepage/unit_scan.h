// Word-at-a-time scanning and copying of code-page bytes and UTF-16 units, for the routines that
// walk texts of many MiB looking for a few units that matter (escapes, quotes, line breaks,
// non-ASCII characters) and copy the runs between them as they are.
//
// PlainRunLength measures the run of units before the first stop and CopyPlainRun copies it;
// WidenAscii, WidenAsciiRun and NarrowAscii copy ASCII between the two widths. Eight bytes are
// looked at together; on a machine that does not keep its words low byte first, the same results
// come from one unit at a time. Pure functions; any thread.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace vantorel::platform {

namespace unit_scan_detail {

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

constexpr bool kLowByteFirst = std::endian::native == std::endian::little;

}  // namespace unit_scan_detail

// How many units at the start of `units` are none of `kStops` and, with kStopAtNonAscii, all
// below 0x80: the index of the first stop, or `length` when there is none.
template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
std::size_t PlainRunLength(const Unit* units, std::size_t length) {
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
  using namespace unit_scan_detail;
  const auto isStop = [](Unit unit) {
    return ((unit == kStops) || ...) ||
           (kStopAtNonAscii &&
            static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit)) >= 0x80);
  };
  constexpr std::size_t kPerWord = 8 / sizeof(Unit);
  constexpr std::uint64_t kNonAscii =
      sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
  std::size_t i = 0;
  if constexpr (kLowByteFirst) {
    for (; length - i >= kPerWord; i += kPerWord) {
      std::uint64_t word;
      std::memcpy(&word, units + i, sizeof word);
      // Each term's lowest bit lies in its first matching lane, so the lowest bit of them all
      // lies in the first stop.
      std::uint64_t found = kStopAtNonAscii ? word & kNonAscii : 0;
      found |= (ZeroLanes<Unit>(word ^ Broadcast<Unit>(static_cast<std::uint64_t>(
                                           static_cast<std::make_unsigned_t<Unit>>(kStops)))) |
                ... | 0);
      if (found != 0) {
        return i + static_cast<std::size_t>(std::countr_zero(found)) / (8 * sizeof(Unit));
      }
    }
  }
  while (i < length && !isStop(units[i])) ++i;
  return i;
}

// Copies the units before the first stop (as PlainRunLength finds it) from `units` to `out` and
// returns their number. It may write past them, up to `length` units in all, so `out` must have
// room for `length` units; what lies past the run is for the caller to overwrite.
template <typename Unit, bool kStopAtNonAscii, Unit... kStops>
[[gnu::always_inline]] inline std::size_t CopyPlainRun(const Unit* units, std::size_t length,
                                                       Unit* out) {
  static_assert(sizeof(Unit) == 1 || sizeof(Unit) == 2);
  using namespace unit_scan_detail;
  constexpr std::size_t kPerWord = 8 / sizeof(Unit);
  constexpr std::uint64_t kNonAscii =
      sizeof(Unit) == 1 ? 0x8080808080808080ULL : 0xFF80FF80FF80FF80ULL;
  std::size_t i = 0;
  if constexpr (kLowByteFirst) {
    for (; length - i >= kPerWord; i += kPerWord) {
      std::uint64_t word;
      std::memcpy(&word, units + i, sizeof word);
      std::memcpy(out + i, &word, sizeof word);
      std::uint64_t found = kStopAtNonAscii ? word & kNonAscii : 0;
      found |= (ZeroLanes<Unit>(word ^ Broadcast<Unit>(static_cast<std::uint64_t>(
                                           static_cast<std::make_unsigned_t<Unit>>(kStops)))) |
                ... | 0);
      if (found != 0) {
        return i + static_cast<std::size_t>(std::countr_zero(found)) / (8 * sizeof(Unit));
      }
    }
  }
  for (; i < length; ++i) {
    const Unit unit = units[i];
    if (((unit == kStops) || ...) ||
        (kStopAtNonAscii &&
         static_cast<std::uint32_t>(static_cast<std::make_unsigned_t<Unit>>(unit)) >= 0x80)) {
      break;
    }
    out[i] = unit;
  }
  return i;
}

// Copies `length` ASCII bytes to UTF-16 units.
inline void WidenAscii(const char* bytes, std::size_t length, char16_t* units) {
  std::size_t i = 0;
  if constexpr (unit_scan_detail::kLowByteFirst) {
    // Four bytes spread to four units: each step moves the upper half of every lane up.
    for (; length - i >= 4; i += 4) {
      std::uint32_t four;
      std::memcpy(&four, bytes + i, sizeof four);
      std::uint64_t word = four;
      word = (word | (word << 16)) & 0x0000FFFF0000FFFFULL;
      word = (word | (word << 8)) & 0x00FF00FF00FF00FFULL;
      std::memcpy(units + i, &word, sizeof word);
    }
  }
  for (; i < length; ++i) units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[i]));
}

// Copies the ASCII bytes at the start of `bytes` to UTF-16 units, up to the first byte of 0x80 or
// more, and returns their number. `units` has room for `length` units.
inline std::size_t WidenAsciiRun(const char* bytes, std::size_t length, char16_t* units) {
  std::size_t i = 0;
  if constexpr (unit_scan_detail::kLowByteFirst) {
    for (; length - i >= 8; i += 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      if ((word & 0x8080808080808080ULL) != 0) break;
      std::uint64_t low = word & 0xFFFFFFFFULL;
      std::uint64_t high = word >> 32;
      low = (low | (low << 16)) & 0x0000FFFF0000FFFFULL;
      low = (low | (low << 8)) & 0x00FF00FF00FF00FFULL;
      high = (high | (high << 16)) & 0x0000FFFF0000FFFFULL;
      high = (high | (high << 8)) & 0x00FF00FF00FF00FFULL;
      std::memcpy(units + i, &low, sizeof low);
      std::memcpy(units + i + 4, &high, sizeof high);
    }
  }
  for (; i < length && static_cast<unsigned char>(bytes[i]) < 0x80; ++i) {
    units[i] = static_cast<char16_t>(bytes[i]);
  }
  return i;
}

// Copies `length` UTF-16 units below 0x80 to bytes.
inline void NarrowAscii(const char16_t* units, std::size_t length, char* bytes) {
  std::size_t i = 0;
  if constexpr (unit_scan_detail::kLowByteFirst) {
    for (; length - i >= 4; i += 4) {
      std::uint64_t word;
      std::memcpy(&word, units + i, sizeof word);
      word = (word | (word >> 8)) & 0x0000FFFF0000FFFFULL;
      word = (word | (word >> 16)) & 0x00000000FFFFFFFFULL;
      const auto four = static_cast<std::uint32_t>(word);
      std::memcpy(bytes + i, &four, sizeof four);
    }
  }
  for (; i < length; ++i) bytes[i] = static_cast<char>(units[i]);
}

}  // namespace vantorel::platform
