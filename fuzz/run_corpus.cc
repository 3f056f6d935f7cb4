// The driver a fuzz target gets where libFuzzer is not at hand (the g++ builds of the test suite):
// it runs the target's LLVMFuzzerTestOneInput once on each file it is given, the files of a
// directory in name order, so that the seed corpus kept in the repository runs as a regression
// test. A fault shows as the process ending by it (a crash, or a sanitizer report in the asan
// preset); each input's name is printed before it runs, so the last name printed is the culprit.
//
// Usage: run_corpus PATH... (files or directories). Exits 0 when every input ran, 2 when a path
// cannot be read or no input was found at all, so that a missing corpus never passes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

// The input files a path names: itself, or the regular files directly inside it.
bool CollectInputs(const fs::path& path, std::vector<fs::path>& inputs) {
  std::error_code error;
  if (!fs::is_directory(path, error)) {
    if (!fs::is_regular_file(path, error)) return false;
    inputs.push_back(path);
    return true;
  }
  std::vector<fs::path> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(path, error)) {
    if (entry.is_regular_file(error)) files.push_back(entry.path());
  }
  if (error) return false;
  std::sort(files.begin(), files.end());
  inputs.insert(inputs.end(), files.begin(), files.end());
  return true;
}

bool ReadFile(const fs::path& path, std::vector<std::uint8_t>& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<fs::path> inputs;
  for (int i = 1; i < argc; ++i) {
    if (!CollectInputs(argv[i], inputs)) {
      std::fprintf(stderr, "run_corpus: cannot read %s\n", argv[i]);
      return 2;
    }
  }
  if (inputs.empty()) {
    std::fprintf(stderr, "run_corpus: no input given (usage: run_corpus PATH...)\n");
    return 2;
  }
  std::vector<std::uint8_t> bytes;
  for (const fs::path& input : inputs) {
    if (!ReadFile(input, bytes)) {
      std::fprintf(stderr, "run_corpus: cannot read %s\n", input.c_str());
      return 2;
    }
    std::printf("%s\n", input.c_str());
    std::fflush(stdout);
    // Each input in a heap block of exactly its size, as libFuzzer hands it, so that the
    // sanitizers catch a read past its end.
    const std::unique_ptr<std::uint8_t[]> exact = std::make_unique<std::uint8_t[]>(bytes.size());
    std::copy(bytes.begin(), bytes.end(), exact.get());
    LLVMFuzzerTestOneInput(exact.get(), bytes.size());
  }
  std::printf("run_corpus: %zu inputs ran\n", inputs.size());
  return 0;
}
