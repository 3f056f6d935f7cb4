// The console on POSIX: the arguments are main's bytes and output goes out unchanged.
#include "platform/console/console.h"

#include <cstdio>

namespace vantorel::platform {
namespace {

bool WriteAll(std::FILE* stream, std::string_view bytes) {
  return std::fwrite(bytes.data(), 1, bytes.size(), stream) == bytes.size() &&
         std::fflush(stream) == 0;
}

}  // namespace

std::vector<std::string> CommandLineArguments(int argc, char** argv) {
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) arguments.emplace_back(argv[i]);
  return arguments;
}

bool WriteStandardOutput(std::string_view utf8) {
  return WriteAll(stdout, utf8);
}

bool WriteStandardError(std::string_view utf8) {
  return WriteAll(stderr, utf8);
}

}  // namespace vantorel::platform
