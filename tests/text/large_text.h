// Building the large inputs the text tests search, so that a routine that is quadratic or reads
// out of bounds shows up: Repeat makes a piece many times over, and kFiller with kPieces gives the
// shape those inputs share. Test-only; used on the test's thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::test_support {

// `piece` `times` over, built by doubling so that large inputs stay cheap to make.
inline std::string Repeat(std::string_view piece, std::size_t times) {
  const std::size_t total = piece.size() * times;
  std::string out;
  if (total == 0) return out;
  out.reserve(total);
  out.append(piece);
  while (out.size() * 2 <= total) out.append(out);
  out.append(out.substr(0, total - out.size()));
  return out;
}

// Large inputs are built from kPieces pieces of 64 bytes, 2 MB in all: each piece is mostly the
// two-byte character D6 D0 (kFiller) with a few ASCII bytes at one end, so that the second byte
// D0 borders ASCII once per piece.
inline constexpr std::size_t kPieces = 1 << 15;
inline const std::string kFiller = Repeat("\xD6\xD0", 31);

}  // namespace vantorel::test_support
