#include "text/bytes.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

Bytes Bytes::FromView(std::string_view bytes) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  return Bytes(std::span<const std::uint8_t>(first, bytes.size()));
}

void Bytes::Append(std::string_view more) {
  const auto* first = reinterpret_cast<const std::uint8_t*>(more.data());
  data_.insert(data_.end(), first, first + more.size());
}

Bytes JoinBytes(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  std::vector<std::uint8_t> joined;
  joined.reserve(total);
  for (auto part : parts) joined.insert(joined.end(), part.begin(), part.end());
  return Bytes(std::move(joined));
}

int CompareBytes(const Bytes& a, const Bytes& b, std::int64_t count) {
  if (count <= 0) return 0;
  const std::int64_t within = std::min({count, a.Size(), b.Size()});
  const int byBytes =
      within == 0 ? 0 : std::memcmp(a.Data(), b.Data(), static_cast<std::size_t>(within));
  if (byBytes != 0) return byBytes < 0 ? -1 : 1;
  // Equal as far as both go: a buffer that ends before `count` is the smaller one.
  const std::int64_t reachA = std::min(count, a.Size());
  const std::int64_t reachB = std::min(count, b.Size());
  if (reachA == reachB) return 0;
  return reachA < reachB ? -1 : 1;
}

}  // namespace vantorel
