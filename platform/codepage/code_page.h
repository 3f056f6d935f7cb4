// Code-page conversion shaped like the operating-system calls it stands in for:
// MultiByteToWideChar and WideCharToMultiByte, between a code page's bytes and UTF-16 units.
//
// Code page 936 is the exact Windows mapping (0x80 is the euro sign), with its best-fit mappings
// on; 65001 is UTF-8. Like the calls it replaces:
//   - a source length of -1 means "NUL-terminated", and the terminator is converted and counted;
//   - a capacity of 0 asks for the size needed, and nothing is written;
//   - a capacity that is too small writes nothing useful and returns 0, as does an unknown code
//     page or an unsupported flag;
//   - bytes that are not valid in the code page never fail a conversion: each bad sequence becomes
//     U+FFFD; characters the code page cannot hold become its default character "?".
// With WC_COMPOSITECHECK a base character followed by non-spacing marks becomes the precomposed
// character where Unicode has one, before the conversion; marks left over are converted on their
// own. Lengths are 64-bit, so no input is too long to count.
//
// Any thread: no call sees anything of another's (a backend keeps its converters per thread, or
// only tables made once and read after).
#pragma once

#include <cstdint>

namespace vantorel::platform {

// <windows.h> defines CP_UTF8 and WC_COMPOSITECHECK as macros of the same values: they are set
// aside while the constants are declared, so that the two headers may come in either order.
#pragma push_macro("CP_UTF8")
#pragma push_macro("WC_COMPOSITECHECK")
#undef CP_UTF8
#undef WC_COMPOSITECHECK
inline constexpr std::uint32_t CP_GBK = 936;
inline constexpr std::uint32_t CP_UTF8 = 65001;
inline constexpr std::uint32_t WC_COMPOSITECHECK = 0x00000200;
#pragma pop_macro("WC_COMPOSITECHECK")
#pragma pop_macro("CP_UTF8")

std::int64_t MultiByteToWideChar(std::uint32_t codePage, std::uint32_t flags, const char* multiByte,
                                 std::int64_t multiByteLength, char16_t* wide,
                                 std::int64_t wideCapacity);

std::int64_t WideCharToMultiByte(std::uint32_t codePage, std::uint32_t flags, const char16_t* wide,
                                 std::int64_t wideLength, char* multiByte,
                                 std::int64_t multiByteCapacity);

}  // namespace vantorel::platform
