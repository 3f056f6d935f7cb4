// vantorel-fetch: makes one request with AccessPage, as the command line describes it, and prints
// the result and every output as one JSON object, for looking at what a request sends and gets.
//
// Exit status: 0 when a response arrived and its body was read whole (its status line is in
// statusText), 1 when the request failed (failureDetail says why): before the response, or in
// its body, which broke off or passed --max-body (statusText "713 读取数据失败!", the status line
// still in responseHeaders); 2 for a usage error, with one line on standard error.
#include <exception>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/console/console.h"
#include "tools/fetch_options.h"
#include "tools/fetch_report.h"

namespace {

constexpr int kResponse = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

using vantorel::platform::WriteStandardError;
using vantorel::platform::WriteStandardOutput;

int Run(int argc, char** argv) {
  using namespace vantorel::tools;
  // UTF-8 on every system: the console family reads the arguments as the system keeps them.
  const std::vector<std::string> given = vantorel::platform::CommandLineArguments(argc, argv);
  const std::vector<std::string_view> arguments(given.begin(), given.end());
  const CommandLine line = ParseFetchCommandLine(arguments);
  if (line.kind == CommandLine::Kind::kHelp) {
    WriteStandardOutput(FetchUsage());
    return kResponse;
  }
  std::string error = line.error;
  auto parameters = line.kind == CommandLine::Kind::kFetch
                        ? ToAccessPageParameters(line.options, error)
                        : std::nullopt;
  if (!parameters) {
    WriteStandardError("vantorel-fetch: " + error + " (see --help)\n");
    return kUsage;
  }
  // Moved, not copied: a post file's bytes are held once however large they are.
  const FetchOutputs outputs = PerformFetch(std::move(*parameters), line.options);
  const std::string report = FetchReportJson(outputs);
  WriteStandardOutput(report);
  return ResponseComplete(outputs) ? kResponse : kFailed;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& failure) {
    WriteStandardError(std::string("vantorel-fetch: ") + failure.what() + "\n");
  } catch (...) {
    WriteStandardError("vantorel-fetch: unexpected failure\n");
  }
  return kFailed;
}
