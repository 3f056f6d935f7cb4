// Helpers shared by the fuzz targets: cutting one fuzzer input into several arguments.
//
// Single-threaded, like the fuzzer that calls them.
#pragma once
#include <cstddef>
#include <string_view>

namespace vantorel::fuzz {

// Up to four pieces of the input, cut at 0xFF 0x00 pairs: a Text stops at NUL, so the pair never
// occurs inside a text argument, and one input drives several arguments.
struct Pieces {
  std::string_view part[4];
};

inline Pieces Split(std::string_view input) {
  Pieces pieces;
  for (std::string_view& part : pieces.part) {
    const std::size_t cut = input.find(std::string_view("\xFF\0", 2));
    part = input.substr(0, cut);
    input = cut == std::string_view::npos ? std::string_view() : input.substr(cut + 2);
  }
  return pieces;
}

}  // namespace vantorel::fuzz
