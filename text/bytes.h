// Bytes: an owned byte buffer that may hold any byte, NUL included, and the helpers that join
// and compare byte buffers.
//
// Bytes carry what is not a text: UTF-16 data on its way to and from the transport, a response
// body, a request body given as raw bytes. The empty byte set holds no buffer at all.
//
// Values only; safe to use from any thread as long as one object is not written concurrently.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::span<const std::uint8_t> data) : data_(data.begin(), data.end()) {}
  explicit Bytes(std::vector<std::uint8_t>&& data) : data_(std::move(data)) {}
  // The bytes of a view exactly as they stand, NUL bytes included.
  static Bytes FromView(std::string_view bytes);

  const std::uint8_t* Data() const { return data_.data(); }
  std::int64_t Size() const { return static_cast<std::int64_t>(data_.size()); }
  bool Empty() const { return data_.empty(); }
  std::span<const std::uint8_t> Span() const { return data_; }
  std::string_view View() const {
    return {reinterpret_cast<const char*>(data_.data()), data_.size()};
  }
  std::uint8_t operator[](std::int64_t offset) const {
    return data_[static_cast<std::size_t>(offset)];
  }

  void Append(std::span<const std::uint8_t> more) {
    data_.insert(data_.end(), more.begin(), more.end());
  }
  void Append(std::string_view more);
  void Reserve(std::int64_t capacity) { data_.reserve(static_cast<std::size_t>(capacity)); }
  // Hands the buffer over, leaving this empty.
  std::vector<std::uint8_t> Release() { return std::move(data_); }

  friend bool operator==(const Bytes& a, const Bytes& b) = default;

 private:
  std::vector<std::uint8_t> data_;
};

// New Bytes made of the given byte sets one after another; the empty byte set when all are empty.
Bytes JoinBytes(std::initializer_list<std::span<const std::uint8_t>> parts);
template <typename... Parts>
Bytes JoinBytes(const Parts&... parts) {
  return JoinBytes({std::span<const std::uint8_t>(parts.Span())...});
}

// -1, 0 or 1 from the first differing byte among the first `count` bytes of both buffers, bytes
// taken as unsigned. `count` of 0 or less gives 0. Where `count` reaches past the end of a
// buffer, the buffers are compared as far as both go and then the shorter one is the smaller,
// so no byte outside either buffer is ever read.
int CompareBytes(const Bytes& a, const Bytes& b, std::int64_t count);

}  // namespace vantorel
