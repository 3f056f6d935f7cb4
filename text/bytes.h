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
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace vantorel {

class Bytes {
 public:
  Bytes() = default;
  explicit Bytes(std::span<const std::uint8_t> data) { Append(data); }
  explicit Bytes(const std::vector<std::uint8_t>& data) { Append(data); }
  // The bytes of a view exactly as they stand, NUL bytes included.
  static Bytes FromView(std::string_view bytes);

  Bytes(const Bytes& other) : Bytes(other.Span()) {}
  Bytes& operator=(const Bytes& other);
  Bytes(Bytes&& other) noexcept;
  Bytes& operator=(Bytes&& other) noexcept;
  ~Bytes() = default;

  const std::uint8_t* Data() const { return data_.get(); }
  std::int64_t Size() const { return static_cast<std::int64_t>(size_); }
  bool Empty() const { return size_ == 0; }
  std::span<const std::uint8_t> Span() const { return {data_.get(), size_}; }
  std::string_view View() const { return {reinterpret_cast<const char*>(data_.get()), size_}; }
  std::uint8_t operator[](std::int64_t offset) const {
    return data_.get()[static_cast<std::size_t>(offset)];
  }

  void Append(std::span<const std::uint8_t> more);
  void Append(std::string_view more);
  void Reserve(std::int64_t capacity);
  // Makes room for `count` more bytes at the end and returns where they start; their content is
  // undefined until written. Lets a reader fill the buffer in place, with no copy in between.
  std::uint8_t* Extend(std::int64_t count);
  // Drops the bytes from `size` on; a larger size changes nothing.
  void Truncate(std::int64_t size);

  friend bool operator==(const Bytes& a, const Bytes& b) { return a.View() == b.View(); }

 private:
  struct Free {
    void operator()(std::uint8_t* data) const;
  };
  // Plain malloc storage: growing a large buffer by realloc lets the C library move its pages
  // instead of copying them, which keeps reading a body of hundreds of MiB linear and cheap.
  std::unique_ptr<std::uint8_t, Free> data_;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// New Bytes made of the given byte sets one after another; the empty byte set when all are empty.
// Part of the shared byte routines; the program itself does not call it, the tests do.
Bytes JoinBytes(std::initializer_list<std::span<const std::uint8_t>> parts);
template <typename... Parts>
Bytes JoinBytes(const Parts&... parts) {
  return JoinBytes({std::span<const std::uint8_t>(parts.Span())...});
}

// -1, 0 or 1 from the first differing byte among the first `count` bytes of both buffers, bytes
// taken as unsigned. `count` of 0 or less gives 0. Where `count` reaches past the end of a
// buffer, the buffers are compared as far as both go and then the shorter one is the smaller,
// so no byte outside either buffer is ever read. Part of the shared byte routines; the program
// itself does not call it, the tests do.
int CompareBytes(const Bytes& a, const Bytes& b, std::int64_t count);

}  // namespace vantorel
