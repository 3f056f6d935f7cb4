// TextArray: an owned one-dimensional array of texts, the result of splitting a text.
//
// The system numbers elements from 1; in C++ element n is `items[n - 1]`. A missing array and an
// empty one are the same: no elements.
//
// Values only; safe to use from any thread as long as one object is not written concurrently.
#pragma once

#include <cstdint>
#include <vector>

#include "text/text.h"

namespace vantorel {

using TextArray = std::vector<Text>;

inline std::int64_t ElementCount(const TextArray& items) {
  return static_cast<std::int64_t>(items.size());
}

}  // namespace vantorel
