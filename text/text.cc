#include "text/text.h"

#include <algorithm>
#include <cstring>

namespace vantorel {

Text Text::FromString(std::string&& bytes) {
  return FromString(std::move(bytes), 0);
}

Text Text::FromString(std::string&& bytes, std::size_t searchFrom) {
  Text text;
  const std::size_t nul = bytes.find('\0', std::min(searchFrom, bytes.size()));
  if (nul != std::string::npos) {
    bytes.resize(nul);
    // A text cut short by an early NUL gives back the storage it no longer needs, at the price of
    // copying only what it keeps: a large body taken over as a short page text stays small.
    if (nul < bytes.capacity() / 2) bytes.shrink_to_fit();
  }
  text.bytes_ = std::move(bytes);
  return text;
}

Text& Text::Append(std::string_view bytes) {
  bytes_.append(bytes.substr(0, bytes.find('\0')));
  return *this;
}

int CompareText(const Text& a, const Text& b) {
  const std::string_view x = a.View();
  const std::string_view y = b.View();
  const std::size_t common = std::min(x.size(), y.size());
  // memcmp compares as unsigned char, which is the order the system defines.
  const int byBytes = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
  if (byBytes != 0) return byBytes < 0 ? -1 : 1;
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

std::strong_ordering operator<=>(const Text& a, const Text& b) {
  return CompareText(a, b) <=> 0;
}

Text JoinTexts(std::initializer_list<std::string_view> parts) {
  std::size_t total = 0;
  for (std::string_view part : parts) total += part.size();
  std::string joined;
  joined.reserve(total);
  for (std::string_view part : parts) joined.append(part.substr(0, part.find('\0')));
  return Text::FromString(std::move(joined));
}

}  // namespace vantorel
