// The code-page family's Windows backend: MultiByteToWideChar and WideCharToMultiByte of
// code_page.h on the system's own calls, keeping the family's rules where the system's differ
// (bad bytes, surrogates, composition, lengths past the system's int).
//
// What the backend adds beyond the family's interface, exposed for its own tests: the most source
// units one system call is handed. Longer sources are converted in pieces that never split a
// character; the tests shrink the limit to show that the pieces join into the same result. Any
// thread; the limit is read once per call.
#pragma once

#include <cstdint>

namespace vantorel::platform {

// Puts in the most source units (bytes or UTF-16 units) that one system call takes, and gives
// back the limit it replaced. Values below 4 count as 4, so that a piece always holds a whole
// character; values above the system's int range count as that range. Use it through
// ScopedInstall.
std::int64_t ExchangeSystemPieceLimit(std::int64_t limit);

}  // namespace vantorel::platform
