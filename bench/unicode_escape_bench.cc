// DecodeUnicodeEscapes on resolver replies of 1, 4 and 16 MiB made mostly of "\uXXXX" escapes and
// escaped slashes, next to Node.js doing the same work on the same reply in the same run.
//
// Node's figures come from node itself (process.hrtime around its own work, start-up excluded)
// and stand here as manually timed rows:
//   BM_NodeLiteralAndUnescape  evaluating the statement with the prepared reply as its literal
//                              and running it (the engine's literal reading and unescape);
//   BM_NodeWholeRoutine        the whole routine: preparing, evaluating and running, restoring.
// BM_DecodeUnicodeEscapes does all that and more (code-page-936 conversions both ways), so it is
// the row to hold against either. The complexity fit shows whether it stays linear.
// BM_FreshStringsOfTheRoutine only makes and fills the strings the routine must build, as the
// floor under it.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "text/code_page_conversion.h"
#include "text/unicode_escape_decoding.h"

namespace vantorel {
namespace {

using literals::operator""_gbk;

// One record of a reply and what it decodes to.
constexpr std::string_view kRecord =
    R"("url":"https:\/\/dl.ferrostock.example\/\u7d20\u6750\/\u4e2d\u6587\/10530592.zip",)"
    R"("msg":"\u89e3\u6790\u6210\u529f\uff0c\u8bf7\u70b9\u51fb\u4e0b\u8f7d",)";
const Text& DecodedRecord() {
  return R"("url":"https://dl.ferrostock.example/素材/中文/10530592.zip","msg":"解析成功，请点击下载",)"_gbk;
}

struct Reply {
  Text text;
  Text decoded;
};

// Whole records up to at least `size` bytes.
const Reply& ReplyOfSize(std::int64_t size) {
  static std::map<std::int64_t, Reply> replies;
  auto [it, added] = replies.try_emplace(size);
  if (added) {
    const auto records = static_cast<std::size_t>(size) / kRecord.size() + 1;
    std::string text;
    std::string decoded;
    text.reserve(records * kRecord.size());
    for (std::size_t i = 0; i < records; ++i) {
      text.append(kRecord);
      decoded.append(DecodedRecord().View());
    }
    it->second = {Text::FromString(std::move(text)), Text::FromString(std::move(decoded))};
  }
  return it->second;
}

void BM_DecodeUnicodeEscapes(benchmark::State& state) {
  const Reply& reply = ReplyOfSize(state.range(0));
  if (DecodeUnicodeEscapes(reply.text) != reply.decoded) {
    state.SkipWithError("the reply decoded to something else");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(DecodeUnicodeEscapes(reply.text));
  state.SetBytesProcessed(state.iterations() * reply.text.Length());
  state.SetComplexityN(state.range(0));
}

// The floor the routine's design sets under BM_DecodeUnicodeEscapes: the strings it has to build
// for a reply (the prepared text, the statement in UTF-16, the script host's result in UTF-16 and
// the decoded text), each made fresh and written once, with nothing computed. Most of it is the
// system making fresh pages for them; node's engine keeps its heap from one round to the next.
void BM_FreshStringsOfTheRoutine(benchmark::State& state) {
  const Reply& reply = ReplyOfSize(state.range(0));
  const auto length = static_cast<std::size_t>(reply.text.Length());
  const std::string_view decoded = reply.decoded.View();
  std::size_t units = 0;  // one UTF-16 unit for each character of the decoded reply
  for (std::size_t i = 0; i < decoded.size(); ++units) {
    i += static_cast<unsigned char>(decoded[i]) >= 0x80 ? 2 : 1;
  }
  for (auto _ : state) {
    std::string prepared(length, 'p');
    std::u16string statement(length, u's');
    std::u16string result(units, u'r');
    std::string text(decoded.size(), 'd');
    benchmark::DoNotOptimize(prepared.data());
    benchmark::DoNotOptimize(statement.data());
    benchmark::DoNotOptimize(result.data());
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(state.iterations() * reply.text.Length());
  state.SetComplexityN(state.range(0));
}

// ---- Node.js ----

constexpr int kNodeRounds = 5;

struct NodeTimes {
  std::vector<double> literal;  // wall-clock seconds of each round
  std::vector<double> routine;
  std::vector<double> literalCpu;  // processor seconds of each round, all of node's threads
  std::vector<double> routineCpu;
  std::string error;
};

NodeTimes RunNode(std::int64_t size) {
  NodeTimes times;
  const char* configured = std::getenv("VANTOREL_NODE");
  const std::string node = configured != nullptr ? configured : "/usr/bin/node";
  const std::filesystem::path directory = std::filesystem::temp_directory_path();
  const std::string stem = "vantorel-escape-bench-" + std::to_string(getpid());
  const std::filesystem::path replyPath = directory / (stem + ".reply");
  std::ofstream(replyPath, std::ios::binary) << ReplyOfSize(size).text.View();
  // Node's complaints, if any, go straight to the person watching the run.
  const test::ChildRun run =
      test::RunChild({node, VANTOREL_BENCH_DIR "/unicode_escape_node_bench.js", replyPath.string(),
                      std::to_string(kNodeRounds)},
                     std::chrono::seconds(300), test::ChildErrors::kShared);
  const bool ran = run.Succeeded();
  std::istringstream output(run.out);
  std::string line;
  std::size_t length = 0;
  while (std::getline(output, line)) {
    std::istringstream fields(line);
    std::string kind;
    fields >> kind;
    const std::map<std::string, std::vector<double>*> series = {
        {"literal", &times.literal},
        {"routine", &times.routine},
        {"literal-cpu", &times.literalCpu},
        {"routine-cpu", &times.routineCpu},
    };
    const auto found = series.find(kind);
    std::vector<double>* into = found == series.end() ? nullptr : found->second;
    if (kind == "length") fields >> length;
    for (double seconds; into != nullptr && fields >> seconds;) into->push_back(seconds);
  }
  std::error_code ignored;
  std::filesystem::remove(replyPath, ignored);
  // Node's result counts UTF-16 units; every character of the decoded reply is one unit, and a
  // two-byte character of code page 936 is two bytes.
  std::size_t units = 0;
  const std::string_view decoded = ReplyOfSize(size).decoded.View();
  for (std::size_t i = 0; i < decoded.size(); ++units) {
    i += static_cast<unsigned char>(decoded[i]) >= 0x80 ? 2 : 1;
  }
  const auto complete = [](const std::vector<double>& rounds) {
    return rounds.size() == kNodeRounds;
  };
  if (!ran || !complete(times.literal) || !complete(times.routine) || !complete(times.literalCpu) ||
      !complete(times.routineCpu)) {
    times.error = "node did not run (" + node + ")";
  } else if (length != units) {
    times.error = "node decoded the reply to another length";
  }
  return times;
}

const NodeTimes& NodeTimesFor(std::int64_t size) {
  static std::map<std::int64_t, NodeTimes> runs;
  auto it = runs.find(size);
  if (it == runs.end()) it = runs.emplace(size, RunNode(size)).first;
  return it->second;
}

// Node's rounds as manually timed iterations, with node's processor time per round as the
// counter node_cpu_ms (its helper threads included), since the CPU column of a manually timed row
// shows only this process.
void ReportNode(benchmark::State& state, const std::vector<double> NodeTimes::*wall,
                const std::vector<double> NodeTimes::*cpu) {
  const NodeTimes& times = NodeTimesFor(state.range(0));
  if (!times.error.empty()) {
    state.SkipWithError(times.error.c_str());
    return;
  }
  std::size_t round = 0;
  for (auto _ : state) state.SetIterationTime((times.*wall)[round++ % kNodeRounds]);
  double cpuSeconds = 0;
  for (const double seconds : times.*cpu) cpuSeconds += seconds;
  state.counters["node_cpu_ms"] = 1000 * cpuSeconds / static_cast<double>((times.*cpu).size());
  state.SetBytesProcessed(state.iterations() * ReplyOfSize(state.range(0)).text.Length());
  state.SetComplexityN(state.range(0));
}

void BM_NodeLiteralAndUnescape(benchmark::State& state) {
  ReportNode(state, &NodeTimes::literal, &NodeTimes::literalCpu);
}
void BM_NodeWholeRoutine(benchmark::State& state) {
  ReportNode(state, &NodeTimes::routine, &NodeTimes::routineCpu);
}

#define VANTOREL_REPLY_SIZES          \
  Arg(1 << 20)                        \
      ->Arg(4 << 20)                  \
      ->Arg(16 << 20)                 \
      ->Unit(benchmark::kMillisecond) \
      ->Complexity(benchmark::oN)
BENCHMARK(BM_DecodeUnicodeEscapes)->VANTOREL_REPLY_SIZES;
BENCHMARK(BM_FreshStringsOfTheRoutine)->VANTOREL_REPLY_SIZES;
BENCHMARK(BM_NodeLiteralAndUnescape)
    ->UseManualTime()
    ->Iterations(kNodeRounds)
    ->VANTOREL_REPLY_SIZES;
BENCHMARK(BM_NodeWholeRoutine)->UseManualTime()->Iterations(kNodeRounds)->VANTOREL_REPLY_SIZES;

}  // namespace
}  // namespace vantorel
