// Searching, replacing and splitting texts of growing size, each next to the C library's memmem
// walk over the same bytes as the reference. The complexity fit shows the routines stay linear in
// the text; the reference shows what the character walk costs on top of a plain byte search.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

#include "text/text_primitives.h"

namespace vantorel {
namespace {

// Mixed ASCII and two-byte text with the sought marker only at the very end, so every search
// walks the whole text.
Text MakeText(std::int64_t size) {
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size) + 16);
  static const char kPiece[] = "abc \xD6\xD0\xCE\xC4 def/ghi\xB0\xA1:";
  while (static_cast<std::int64_t>(bytes.size()) < size) bytes += kPiece;
  bytes += "<END>";
  return Text::FromString(std::move(bytes));
}

void BM_MemmemReference(benchmark::State& state) {
  const Text text = MakeText(state.range(0));
  for (auto _ : state) {
    benchmark::DoNotOptimize(memmem(text.View().data(), text.View().size(), "<END>", 5));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FindText(benchmark::State& state) {
  const Text text = MakeText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(FindText(text, "<END>"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FindTextIgnoreCase(benchmark::State& state) {
  const Text text = MakeText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(FindText(text, "<end>", 1, true));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
}

void BM_FindTextFromEnd(benchmark::State& state) {
  const Text text = MakeText(state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(FindTextFromEnd(text, ":"));
  state.SetBytesProcessed(state.iterations() * state.range(0));
  state.SetComplexityN(state.range(0));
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

#define VANTOREL_SIZES RangeMultiplier(4)->Range(1 << 12, 1 << 24)->Complexity(benchmark::oN)
BENCHMARK(BM_MemmemReference)->VANTOREL_SIZES;
BENCHMARK(BM_FindText)->VANTOREL_SIZES;
BENCHMARK(BM_FindTextIgnoreCase)->VANTOREL_SIZES;
BENCHMARK(BM_FindTextFromEnd)->VANTOREL_SIZES;
BENCHMARK(BM_ReplaceText)->VANTOREL_SIZES;
BENCHMARK(BM_SplitText)->VANTOREL_SIZES;
BENCHMARK(BM_ReplaceBytes)->VANTOREL_SIZES;

}  // namespace
}  // namespace vantorel
