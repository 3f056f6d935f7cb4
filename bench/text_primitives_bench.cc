// The text searches on 64 MiB of page text, each timed against a plain byte search over the same
// bytes in the same run, and replacing and splitting texts of growing size.
//
// Each search benchmark runs its reference inside the same loop, one call of each per iteration,
// and reports `ratio`: the search's time over the reference's. The references:
//   - memmem: the C library's byte search, which knows nothing of two-byte characters;
//   - TwoCaseMemchr: the next place of the first sought byte in either case by memchr, then a
//     folded compare, the plain way to search without case;
//   - ReverseHorspool: a Horspool search run from the end, the plain way to find a last occurrence.
// The texts: "Mixed" is markup with runs of two-byte characters, "TwoByte" two-byte characters
// only; the sought text lies near the end (near the start for the searches from the end, so that
// both sides cross the whole text, and once near the end).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string>
#include <string_view>

#include "text/text_primitives.h"

namespace vantorel {
namespace {

constexpr std::size_t kTargetSize = std::size_t{64} << 20;

// The sought texts of the search benchmarks, each placed once into the texts below.
constexpr std::string_view kEndMarker = "resolvedAddress";
constexpr std::string_view kEndMarkerOtherCase = "RESOLVEDaddress";
constexpr std::string_view kStartMarker = "firstAnchor";
constexpr std::string_view kTwoByteMarker = "\xBD\xE1\xCA\xF8\xB5\xE3";  // three characters
constexpr std::string_view kTwoByteStartMarker = "\xC6\xF0\xCA\xBC\xB5\xE3";

class Lcg {
 public:
  std::uint32_t Next(std::uint32_t bound) {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<std::uint32_t>(state_ >> 33) % bound;
  }

 private:
  std::uint64_t state_ = 0x5EEDF00DULL;
};

// One two-byte character: mostly the common range (both bytes A1..FE), and one in eight from the
// extended range whose second byte may be 0x40..0x7E, ASCII letters and punctuation included.
void AppendTwoByteCharacter(std::string& out, Lcg& random) {
  if (random.Next(8) == 0) {
    out += static_cast<char>(0x81 + random.Next(0x20));
    std::uint32_t second = 0x40 + random.Next(0xBF);
    if (second == 0x7F) second = 0x80;
    out += static_cast<char>(second);
  } else {
    out += static_cast<char>(0xB0 + random.Next(0x48));
    out += static_cast<char>(0xA1 + random.Next(0x5E));
  }
}

// Page text: markup pieces and words, with runs of 1 to 24 two-byte characters between them.
std::string MakeMixedText() {
  static const char* const kMarkup[] = {"<div class=\"item\">",
                                        "</div>",
                                        "<a href=\"/p/",
                                        "\">",
                                        "</a>",
                                        "<span>",
                                        "</span>",
                                        " title=\"",
                                        "<img src=\"/i/",
                                        ".jpg\" alt=\"",
                                        "<li>",
                                        "</li>\n",
                                        "&nbsp;",
                                        " 2024-05-17 ",
                                        "<p>",
                                        "</p>\n",
                                        "data-id=\"",
                                        "Download",
                                        " JPG ",
                                        "EPS",
                                        "<br/>",
                                        "\r\n"};
  Lcg random;
  std::string out;
  out.reserve(kTargetSize + 64);
  while (out.size() < kTargetSize) {
    out += kMarkup[random.Next(std::size(kMarkup))];
    for (std::uint32_t n = random.Next(25); n > 0; --n) AppendTwoByteCharacter(out, random);
  }
  return out;
}

// Two-byte characters only; with `commonOnly` only from the common range, so that no byte of the
// text is below 0x80.
std::string MakeTwoByteText(bool commonOnly) {
  Lcg random;
  std::string out;
  out.reserve(kTargetSize + 64);
  while (out.size() < kTargetSize) {
    if (commonOnly) {
      out += static_cast<char>(0xB0 + random.Next(0x48));
      out += static_cast<char>(0xA1 + random.Next(0x5E));
    } else {
      AppendTwoByteCharacter(out, random);
    }
  }
  return out;
}

// The marker's bytes put over the text at a character start near `at`.
void PlaceAtCharacterStart(std::string& text, std::string_view marker, std::size_t at) {
  std::size_t start = 0;
  while (start < at) start += static_cast<unsigned char>(text[start]) >= 0x80 ? 2 : 1;
  text.replace(start, marker.size(), marker);
}

const Text& MixedText() {
  static const Text text = [] {
    std::string bytes = MakeMixedText();
    PlaceAtCharacterStart(bytes, kStartMarker, 4096);
    PlaceAtCharacterStart(bytes, kEndMarker, bytes.size() - 4096);
    return Text::FromString(std::move(bytes));
  }();
  return text;
}

const Text& TwoByteText() {
  static const Text text = [] {
    std::string bytes = MakeTwoByteText(/*commonOnly=*/false);
    PlaceAtCharacterStart(bytes, kTwoByteStartMarker, 4096);
    PlaceAtCharacterStart(bytes, kTwoByteMarker, bytes.size() - 4096);
    PlaceAtCharacterStart(bytes, kEndMarker, bytes.size() - 2048);
    return Text::FromString(std::move(bytes));
  }();
  return text;
}

const Text& CommonTwoByteText() {
  static const Text text = [] {
    std::string bytes = MakeTwoByteText(/*commonOnly=*/true);
    PlaceAtCharacterStart(bytes, kEndMarker, bytes.size() - 2048);
    return Text::FromString(std::move(bytes));
  }();
  return text;
}

std::int64_t MemmemReference(std::string_view text, std::string_view sought) {
  const void* hit = memmem(text.data(), text.size(), sought.data(), sought.size());
  return hit == nullptr ? -1 : static_cast<const char*>(hit) - text.data() + 1;
}

unsigned char Fold(unsigned char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

bool FoldedEqual(const char* a, std::string_view b) {
  for (std::size_t i = 0; i < b.size(); ++i) {
    if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The next place of the first sought byte in either case, each case's next place kept from one
// memchr call to the next, then a folded compare there.
std::int64_t TwoCaseMemchrReference(std::string_view text, std::string_view sought) {
  const unsigned char lower = Fold(static_cast<unsigned char>(sought[0]));
  const unsigned char upper =
      (lower >= 'a' && lower <= 'z') ? static_cast<unsigned char>(lower - 32) : lower;
  const char* const end = text.data() + text.size() - sought.size() + 1;
  const auto next = [end](const char* from, unsigned char byte) {
    const void* hit = std::memchr(from, byte, static_cast<std::size_t>(end - from));
    return hit == nullptr ? end : static_cast<const char*>(hit);
  };
  const char* nextLower = next(text.data(), lower);
  const char* nextUpper = lower == upper ? end : next(text.data(), upper);
  while (true) {
    const char* candidate = std::min(nextLower, nextUpper);
    if (candidate == end) return -1;
    if (FoldedEqual(candidate, sought)) return candidate - text.data() + 1;
    if (candidate == nextLower) nextLower = next(candidate + 1, lower);
    if (candidate == nextUpper && lower != upper) nextUpper = next(candidate + 1, upper);
  }
}

// Horspool from the end: the window moves left by the distance from its first byte's last
// occurrence in sought[1..] to the start of sought.
std::int64_t ReverseHorspoolReference(std::string_view text, std::string_view sought) {
  const std::size_t m = sought.size();
  if (m > text.size()) return -1;
  std::array<std::size_t, 256> shift;
  shift.fill(m);
  for (std::size_t k = m - 1; k >= 1; --k) shift[static_cast<unsigned char>(sought[k])] = k;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::size_t at = text.size() - m;
  while (true) {
    if (std::memcmp(bytes + at, sought.data(), m) == 0) return static_cast<std::int64_t>(at) + 1;
    const std::size_t step = shift[bytes[at]];
    if (step > at) return -1;
    at -= step;
  }
}

// CPU time of the calling thread, so that other work on a shared machine does not tilt a ratio.
std::chrono::nanoseconds ThreadCpuTime() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// Times `routine` and `reference` alternately, each once per iteration; the iteration time is
// the routine's, `ratio` the routine's total CPU time over the reference's. Both must give
// `expected`. `bytes` is the length searched, or 0 when the search needs only a part of it.
template <typename Routine, typename Reference>
void RunAgainstReference(benchmark::State& state, std::int64_t expected, Routine routine,
                         Reference reference, std::size_t bytes) {
  if (routine() != expected || reference() != expected) {
    state.SkipWithError("the search or its reference gave a wrong position");
    return;
  }
  std::chrono::nanoseconds routineTime{};
  std::chrono::nanoseconds referenceTime{};
  for (auto _ : state) {
    state.PauseTiming();
    const auto referenceStart = ThreadCpuTime();
    benchmark::DoNotOptimize(reference());
    referenceTime += ThreadCpuTime() - referenceStart;
    state.ResumeTiming();
    const auto routineStart = ThreadCpuTime();
    benchmark::DoNotOptimize(routine());
    routineTime += ThreadCpuTime() - routineStart;
  }
  state.counters["ratio"] = std::chrono::duration<double>(routineTime).count() /
                            std::chrono::duration<double>(referenceTime).count();
  if (bytes == 0) return;
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
  state.counters["ref_MBps"] = static_cast<double>(bytes) *
                               static_cast<double>(state.iterations()) /
                               std::chrono::duration<double>(referenceTime).count() / 1e6;
}

std::int64_t PositionOf(const Text& text, std::string_view marker) {
  return static_cast<std::int64_t>(text.View().find(marker)) + 1;
}

void BM_Mixed_FindText_vs_Memmem(benchmark::State& state) {
  const Text& text = MixedText();
  const Text sought(kEndMarker);
  RunAgainstReference(
      state, PositionOf(text, kEndMarker), [&] { return FindText(text, sought); },
      [&] { return MemmemReference(text, kEndMarker); }, text.View().size());
}

void BM_Mixed_FindTextIgnoreCase_vs_TwoCaseMemchr(benchmark::State& state) {
  const Text& text = MixedText();
  const Text sought(kEndMarkerOtherCase);
  RunAgainstReference(
      state, PositionOf(text, kEndMarker), [&] { return FindText(text, sought, 1, true); },
      [&] { return TwoCaseMemchrReference(text, kEndMarkerOtherCase); }, text.View().size());
}

void BM_TwoByte_FindText_vs_Memmem(benchmark::State& state) {
  const Text& text = TwoByteText();
  const Text sought(kTwoByteMarker);
  RunAgainstReference(
      state, PositionOf(text, kTwoByteMarker), [&] { return FindText(text, sought); },
      [&] { return MemmemReference(text, kTwoByteMarker); }, text.View().size());
}

// An ASCII sought text after two-byte characters: only the second bytes below 0x80 of the extended
// range tell where characters start.
void BM_TwoByte_FindTextAscii_vs_Memmem(benchmark::State& state) {
  const Text& text = TwoByteText();
  const Text sought(kEndMarker);
  RunAgainstReference(
      state, PositionOf(text, kEndMarker), [&] { return FindText(text, sought); },
      [&] { return MemmemReference(text, kEndMarker); }, text.View().size());
}

// The same with no byte below 0x80 before the sought text: where its place starts a character
// is known only from the start of the search.
void BM_CommonTwoByte_FindTextAscii_vs_Memmem(benchmark::State& state) {
  const Text& text = CommonTwoByteText();
  const Text sought(kEndMarker);
  RunAgainstReference(
      state, PositionOf(text, kEndMarker), [&] { return FindText(text, sought); },
      [&] { return MemmemReference(text, kEndMarker); }, text.View().size());
}

void BM_Mixed_FindTextFromEnd_vs_ReverseHorspool(benchmark::State& state) {
  const Text& text = MixedText();
  const Text sought(kStartMarker);
  RunAgainstReference(
      state, PositionOf(text, kStartMarker), [&] { return FindTextFromEnd(text, sought); },
      [&] { return ReverseHorspoolReference(text, kStartMarker); }, text.View().size());
}

// The sought text near the end, as TextRightOf meets its marker in a reply: a search from the end
// needs to look at little of the text.
void BM_Mixed_FindTextFromEndNearEnd_vs_ReverseHorspool(benchmark::State& state) {
  const Text& text = MixedText();
  const Text sought(kEndMarker);
  RunAgainstReference(
      state, PositionOf(text, kEndMarker), [&] { return FindTextFromEnd(text, sought); },
      [&] { return ReverseHorspoolReference(text, kEndMarker); }, 0);
}

void BM_TwoByte_FindTextFromEnd_vs_ReverseHorspool(benchmark::State& state) {
  const Text& text = TwoByteText();
  const Text sought(kTwoByteStartMarker);
  RunAgainstReference(
      state, PositionOf(text, kTwoByteStartMarker), [&] { return FindTextFromEnd(text, sought); },
      [&] { return ReverseHorspoolReference(text, kTwoByteStartMarker); }, text.View().size());
}

// Mixed ASCII and two-byte text of the given size.
Text MakeText(std::int64_t size) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size) + 16);
  static const char kPiece[] = "abc \xD6\xD0\xCE\xC4 def/ghi\xB0\xA1:";
  while (static_cast<std::int64_t>(bytes.size()) < size) bytes += kPiece;
  bytes += "<END>";
  return Text::FromString(std::move(bytes));
}

void BM_ReplaceText(benchmark::State& state) {
  const Text text = MakeText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(ReplaceText(text, "/", "\\/"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_SplitText(benchmark::State& state) {
  const Text text = MakeText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(SplitText(text, ":"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_ReplaceBytes(benchmark::State& state) {
  const Bytes bytes = TextToBytes(MakeText(state.range(0)));
  const Bytes sought = Bytes::FromView("/");
  const Bytes replacement = Bytes::FromView("\\/");
  for (auto _ : state) benchmark::DoNotOptimize(ReplaceBytes(bytes, sought, replacement));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_Mixed_FindText_vs_Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_FindTextIgnoreCase_vs_TwoCaseMemchr)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoByte_FindText_vs_Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TwoByte_FindTextAscii_vs_Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CommonTwoByte_FindTextAscii_vs_Memmem)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_FindTextFromEnd_vs_ReverseHorspool)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mixed_FindTextFromEndNearEnd_vs_ReverseHorspool)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TwoByte_FindTextFromEnd_vs_ReverseHorspool)->Unit(benchmark::kMillisecond);

#define VANTOREL_SIZES RangeMultiplier(4)->Range(1 << 12, 1 << 24)->Complexity(benchmark::oN)
BENCHMARK(BM_ReplaceText)->VANTOREL_SIZES;
BENCHMARK(BM_SplitText)->VANTOREL_SIZES;
BENCHMARK(BM_ReplaceBytes)->VANTOREL_SIZES;

}  // namespace
}  // namespace vantorel
