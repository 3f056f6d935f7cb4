/*
 * Implements Bytes as a malloc'd buffer with separate size and capacity, plus helpers that join
 * and compare buffers. Every append goes through Extend, which asks Reserve to grow the block by
 * realloc and then advances size_. Copy assignment empties the target and appends, so existing
 * storage is reused. Moves hand over the block and leave the source empty with no capacity.
 */
#include "text/bytes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace vantorel {

void Bytes::Free::operator()(std::uint8_t* data) const {
  std::free(data);  // NOLINT(cppcoreguidelines-no-malloc,cppcoreguidelines-owning-memory)
}

Bytes Bytes::FromView(std::string_view bytes) {
  Bytes result;
  result.Append(bytes);
  return result;
}

Bytes& Bytes::operator=(const Bytes& other) {
  if (this != &other) {
    // Only the size is reset: the old allocation stays, and Append grows it only when other is
    // longer.
    size_ = 0;
    Append(other.Span());
  }
  return *this;
}

Bytes::Bytes(Bytes&& other) noexcept
    : data_(std::move(other.data_)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

Bytes& Bytes::operator=(Bytes&& other) noexcept {
  data_ = std::move(other.data_);
  size_ = std::exchange(other.size_, 0);
  capacity_ = std::exchange(other.capacity_, 0);
  return *this;
}

void Bytes::Reserve(std::int64_t capacity) {
  if (capacity <= 0 || static_cast<std::size_t>(capacity) <= capacity_) return;
  // realloc on purpose: see the storage comment in bytes.h.
  // NOLINTNEXTLINE(cppcoreguidelines-owning-memory,cppcoreguidelines-no-malloc)
  void* moved = std::realloc(data_.get(), static_cast<std::size_t>(capacity));
  auto* grown = static_cast<std::uint8_t*>(moved);
  // Exhausted memory ends the program, as everywhere else in the system.
  if (grown == nullptr) throw std::bad_alloc();
  (void)data_.release();
  data_.reset(grown);
  capacity_ = static_cast<std::size_t>(capacity);
}

std::uint8_t* Bytes::Extend(std::int64_t count) {
  const std::size_t more = count > 0 ? static_cast<std::size_t>(count) : 0;
  // The subtraction cannot wrap, because capacity_ never falls below size_.
  if (capacity_ - size_ < more) {
    // Geometric growth keeps appending linear.
    Reserve(static_cast<std::int64_t>(std::max(size_ + more, capacity_ + capacity_ / 2 + 64)));
  }
  std::uint8_t* tail = data_.get() + size_;
  size_ += more;
  return tail;
}

void Bytes::Truncate(std::int64_t size) {
  if (size >= 0 && static_cast<std::size_t>(size) < size_) size_ = static_cast<std::size_t>(size);
  if (size < 0) size_ = 0;
}

void Bytes::Append(std::span<const std::uint8_t> more) {
  if (more.empty()) return;
  // The offset is taken before Extend advances size_, and data_ is read again afterwards because
  // Reserve may move the block.
  const std::size_t offset = size_;
  Extend(static_cast<std::int64_t>(more.size()));
  std::memcpy(data_.get() + offset, more.data(), more.size());
}

void Bytes::Append(std::string_view more) {
  Append(std::span(reinterpret_cast<const std::uint8_t*>(more.data()), more.size()));
}

Bytes JoinBytes(std::initializer_list<std::span<const std::uint8_t>> parts) {
  std::size_t total = 0;
  for (auto part : parts) total += part.size();
  Bytes joined;
  // One allocation of the exact total, so the appends that follow never reallocate.
  joined.Reserve(static_cast<std::int64_t>(total));
  for (auto part : parts) joined.Append(part);
  return joined;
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
  // Example: count 5, a of 3 bytes, b of 4 bytes, equal first 3 bytes: reachA 3 < reachB 4 gives
  // -1.
  if (reachA == reachB) return 0;
  return reachA < reachB ? -1 : 1;
}

}  // namespace vantorel
