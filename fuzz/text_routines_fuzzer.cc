// Feeds arbitrary bytes to the text routines that take untrusted input: the primitives and
// extraction routines with any markers and positions, cookie merging, and the escape decoder that
// every resolver reply goes through. Any crash, out-of-bounds read or endless loop is a fault; the
// sanitizers and the fuzzer's own time-out report them.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "fuzz/fuzz_input.h"
#include "http/cookie_merging.h"
#include "http/request_headers.h"
#include "text/marker_extraction.h"
#include "text/text_primitives.h"
#include "text/unicode_escape_decoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vantorel;
  if (size < 2) return 0;
  // The first two bytes choose a start position and a count, negative ones included.
  const std::int64_t start = static_cast<std::int8_t>(data[0]) * 3;
  const std::int64_t count = static_cast<std::int8_t>(data[1]);
  const fuzz::Pieces p =
      fuzz::Split(std::string_view(reinterpret_cast<const char*>(data) + 2, size - 2));
  const Text text(p.part[0]);
  const Text left(p.part[1]);
  const Text right(p.part[2]);

  FindText(text, left, start, (count & 1) != 0);
  FindTextFromEnd(text, left, start, (count & 2) != 0);
  TextHead(text, count);
  TextTail(text, count);
  TextSlice(text, start, count);
  ReplaceText(text, left, right, (count & 4) != 0);
  SplitText(text, left);
  TrimText(text);
  ReplaceBytes(TextToBytes(text), TextToBytes(left), TextToBytes(right), count);
  GetHeaderValue(text, left);
  TextRightOf(text, left, start, (count & 8) != 0);
  TextLeftOf(text, left, start, (count & 16) != 0);
  TextBetween(text, left, right, start, (count & 32) != 0);
  NormalizeHeaderNames(text);
  AssembleRequestHeaders(text, static_cast<std::int32_t>(count), left, (count & 1) != 0,
                         (count & 2) != 0);

  Text oldCookies = text;
  Text newCookies = left;
  MergeCookies(oldCookies, newCookies);
  RemoveDuplicateItems(text, right);

  DecodeUnicodeEscapes(text);
  return 0;
}
