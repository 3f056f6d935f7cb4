// The bounded child-process runner on the children its callers never meet in a passing run: one
// that outlives its limit, one that fills both pipes, one that leaves a process behind holding
// them, one that waits on its standard input.
#include "tests/support/child_process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace vantorel::test {
namespace {

using Ending = ChildRun::Ending;
using std::chrono::milliseconds;

std::vector<std::string> Shell(const std::string& script) {
  return {"/bin/sh", "-c", script};
}

// While it lives, this process's standard input is a pipe that no one writes to and that never
// ends, so a child that inherited it would wait for input until its limit.
class EndlessStandardInput {
 public:
  EndlessStandardInput() : saved_(dup(STDIN_FILENO)) {
    int ends[2];
    if (saved_ < 0 || pipe2(ends, O_CLOEXEC) != 0) return;
    read_ = ends[0];
    write_ = ends[1];
    ok_ = dup2(read_, STDIN_FILENO) == STDIN_FILENO;
  }
  ~EndlessStandardInput() {
    if (saved_ >= 0) dup2(saved_, STDIN_FILENO);
    for (const int fd : {saved_, read_, write_}) {
      if (fd >= 0) close(fd);
    }
  }
  EndlessStandardInput(const EndlessStandardInput&) = delete;
  EndlessStandardInput& operator=(const EndlessStandardInput&) = delete;

  bool ok() const { return ok_; }

 private:
  int saved_ = -1;
  int read_ = -1;
  int write_ = -1;
  bool ok_ = false;
};

TEST(RunChild, EndsEveryChildWithinItsLimitAndReapsIt) {
  const EndlessStandardInput endlessInput;
  ASSERT_TRUE(endlessInput.ok());
  constexpr int kLarge = 3 << 20;  // far more than a pipe holds
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    milliseconds limit;
    Ending ending;
    int exitCode;
    int signal;
    std::string out;
    std::string err;
  };
  const Case cases[] = {
      {"exit status and both outputs", Shell("printf out; printf err >&2; exit 3"),
       milliseconds(20000), Ending::kExited, 3, 0, "out", "err"},
      // Standard error first, then output, so that reading either to its end first stalls.
      {"large output on both",
       Shell("head -c " + std::to_string(kLarge) + " /dev/zero | tr '\\0' e >&2; head -c " +
             std::to_string(kLarge) + " /dev/zero | tr '\\0' o"),
       milliseconds(20000), Ending::kExited, 0, 0, std::string(kLarge, 'o'),
       std::string(kLarge, 'e')},
      {"standard input is empty", Shell("cat; printf read"), milliseconds(5000), Ending::kExited, 0,
       0, "read", ""},
      {"ended by a signal", Shell("kill -TERM $$"), milliseconds(20000), Ending::kSignalled, -1,
       SIGTERM, "", ""},
      {"outlives its limit", Shell("printf before; exec sleep 30"), milliseconds(300),
       Ending::kTimedOut, -1, SIGKILL, "before", ""},
      // The process left behind ends by itself a little after the limit.
      {"leaves a process holding the pipes", Shell("sleep 8 & printf done"), milliseconds(5000),
       Ending::kExited, 0, 0, "done", ""},
      {"cannot be started",
       {"/nonexistent/vantorel-child"},
       milliseconds(20000),
       Ending::kNotStarted,
       -1,
       0,
       "",
       ""},
  };
  for (const Case& c : cases) {
    const ChildRun run = RunChild(c.argv, c.limit);
    EXPECT_EQ(run.ending, c.ending) << c.what;
    EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
    EXPECT_EQ(run.signal, c.signal) << c.what;
    // Compared whole, but only the sizes shown: the large outputs would flood the log.
    EXPECT_TRUE(run.out == c.out) << c.what << ": " << run.out.size() << " bytes of output";
    EXPECT_TRUE(run.err == c.err) << c.what << ": " << run.err.size() << " bytes of errors";
    if (c.ending == Ending::kTimedOut) {
      EXPECT_GE(run.elapsed, c.limit) << c.what;
    }
    if (c.ending != Ending::kNotStarted) {
      EXPECT_GT(run.maxResidentKiB, 0) << c.what;
    }
    // Nothing is left to reap: no zombie, and no child still running.
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1) << c.what;
    EXPECT_EQ(errno, ECHILD) << c.what;
  }
}

}  // namespace
}  // namespace vantorel::test
