#include "text/marker_extraction.h"

#include <limits>

#include "text/code_page_conversion.h"
#include "text/text_array.h"
#include "text/text_primitives.h"

namespace vantorel {
namespace {

using namespace literals;  // "…"_gbk

// -value for a negative start position, saturating where the negation would not fit.
std::int64_t Magnitude(std::int64_t negative) {
  return negative == std::numeric_limits<std::int64_t>::min()
             ? std::numeric_limits<std::int64_t>::max()
             : -negative;
}

// length - back for a back distance that may be huge: the result then lies before the text,
// which the searches treat like any position before the first byte.
std::int64_t PositionBackFrom(std::int64_t length, std::int64_t back) {
  return back > length ? 0 : length - back;
}

}  // namespace

Text GetHeaderValue(const Text& block, const Text& name) {
  for (const Text& line : SplitText(block, "\r\n")) {
    if (line.View().starts_with(name.View())) return TextRightOf(line, JoinTexts(name, ": "));
  }
  return Text();
}

Text TextRightOf(const Text& text, const Text& marker, std::int64_t start, bool ignoreCase) {
  const std::int64_t length = TextLength(text);
  const std::int64_t pos =
      start < 0 ? FindText(text, marker, Magnitude(start), ignoreCase)
                : FindTextFromEnd(text, marker, PositionBackFrom(length, start), ignoreCase);
  if (pos == -1) return Text();
  return TextTail(text, length - TextLength(marker) - pos + 1);
}

Text TextLeftOf(const Text& text, const Text& marker, std::int64_t start, bool ignoreCase) {
  std::int64_t pos;
  if (start >= 0) {
    pos = FindText(text, marker, start == 0 ? 1 : start, ignoreCase);
  } else {
    const std::int64_t back = start == -1 ? 0 : Magnitude(start);
    pos = FindTextFromEnd(text, marker, PositionBackFrom(TextLength(text), back), ignoreCase);
  }
  if (pos == -1) return Text();
  return TextHead(text, pos - 1);
}

Text TextBetween(const Text& text, const Text& left, const Text& right, std::int64_t start,
                 bool ignoreCase) {
  const Text& quoteWord = "#引号"_gbk;
  const Text leftMarker = ReplaceText(left, quoteWord, "\"");
  const Text rightMarker = ReplaceText(right, quoteWord, "\"");
  const std::int64_t p = FindText(text, leftMarker, start, ignoreCase);
  if (p == -1) return Text();
  const std::int64_t c = p + TextLength(leftMarker);
  const std::int64_t d = FindText(text, rightMarker, c, ignoreCase);
  if (d == -1) return Text();
  return TextSlice(text, c, d - c);
}

}  // namespace vantorel
