/*
 * Merges the cookie text a request submitted with the one its response set, keyed by each item's
 * name, and strips items that hold control characters before a cookie text is sent. MergeCookies
 * normalises both texts, splits them at "; ", keeps the response's items and then the submitted
 * items with unseen names, drops deleted items, rejoins them and removes exact duplicates with
 * RemoveDuplicateItems. Names and items are looked up in hash sets, so no pass compares every item
 * with every other.
 */
#include "http/cookie_merging.h"

#include <string>
#include <unordered_set>

#include "text/text_primitives.h"

namespace vantorel {
namespace {

constexpr std::string_view kSeparator = "; ";
constexpr std::string_view kDeletedMark = "=deleted";

// Trimmed, and ending in "; " when it ended in ";", so that a trailing semicolon adds no item.
Text NormaliseCookies(const Text& cookies) {
  Text normalised = TrimText(cookies);
  if (TextTail(normalised, 1) == Text(";")) normalised.Append(" ");
  return normalised;
}

// Byte-for-byte copy used as the hash-set key, so names and items compare exactly, with no case
// folding.
std::string Key(const Text& text) {
  return std::string(text.View());
}

}  // namespace

CookieText MergeCookies(CookieText& oldCookies, CookieText& newCookies) {
  oldCookies = NormaliseCookies(oldCookies);
  newCookies = NormaliseCookies(newCookies);
  TextArray items = SplitText(newCookies, Text(kSeparator));

  // Submitted cookies the response does not name follow the response's own, first one per name.
  std::unordered_set<std::string> names;
  // The response's names enter the set first, so a submitted item of the same name is never added,
  // even when the response's item is a deleted mark; among submitted items sharing a name only the
  // first survives.
  for (const Text& item : items) names.insert(Key(CookieName(item)));
  for (Text& item : SplitText(oldCookies, Text(kSeparator))) {
    if (names.insert(Key(CookieName(item))).second) items.push_back(std::move(item));
  }

  Text merged;
  for (const Text& item : items) {
    if (item.View().ends_with(kDeletedMark)) continue;
    merged += item;
    merged.Append(kSeparator);
  }
  // Cuts the final "; " that the loop left after the last kept item.
  merged = TextHead(merged, TextLength(merged) - static_cast<std::int64_t>(kSeparator.size()));
  merged = RemoveDuplicateItems(merged, Text(kSeparator));
  oldCookies = merged;
  return merged;
}

Text CookieName(const Text& item) {
  const std::int64_t equals = FindText(item, "=");
  // FindText counts from 1, so for "sid=42" it returns 4, and the head of 3 bytes is "sid".
  return TrimText(equals == -1 ? item : TextHead(item, equals - 1));
}

bool HasCookieName(const TextArray& items, const Text& name) {
  for (const Text& item : items) {
    if (CookieName(item) == name) return true;
  }
  return false;
}

std::int64_t IndexOfItem(const TextArray& items, const Text& text) {
  for (std::size_t i = 0; i < items.size(); ++i) {
    // Positions count from 1, like the text routines; -1 means no item equals the text.
    if (items[i] == text) return static_cast<std::int64_t>(i) + 1;
  }
  return -1;
}

Text RemoveDuplicateItems(const Text& text, const Text& separator) {
  std::unordered_set<std::string> seen;
  Text out;
  for (const Text& item : SplitText(text, separator)) {
    if (!seen.insert(Key(item)).second) continue;
    out += item;
    out += separator;
  }
  return TextHead(out, TextLength(out) - TextLength(separator));
}

bool HoldsControlCharacter(const Text& text) {
  for (const char c : text.View()) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) return true;
  }
  return false;
}

CookieText CookiesWithoutControlCharacters(const CookieText& cookies) {
  // Without a control character anywhere, the text is returned as given, separators untouched;
  // otherwise the kept items are rejoined with "; ".
  if (!HoldsControlCharacter(cookies)) return cookies;
  Text kept;
  for (const Text& item : SplitText(cookies, Text(kSeparator))) {
    if (HoldsControlCharacter(item)) continue;
    if (!kept.Empty()) kept.Append(kSeparator);
    kept += item;
  }
  return kept;
}

}  // namespace vantorel
