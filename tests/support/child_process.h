// A program run as a child process to its end, for the tests and the benchmarks: started from an
// argument vector (no shell; a name without a slash is looked up on PATH), its standard input
// /dev/null, its standard output captured and its standard error captured or shared with ours,
// and killed once it outlives its time limit.
//
// Every wait is bounded by the limit. Both outputs are read as they come, so a child that fills
// one pipe while the other is being read cannot stall the run, and the child's end is watched
// alongside them. A child still running at the limit is killed with SIGKILL and reaped, so none
// is left behind as a zombie; the reaping that follows SIGKILL is the one wait without a limit
// of its own, as the kernel completes it without the child's help. The run ends when the child
// does: what it wrote before it ended is all kept, while a process it left behind holding the
// pipes open is not waited for.
//
// Blocks the calling thread until the child has ended. Any thread may run children, as long as
// nothing else in the process reaps children it did not start (waitpid(-1), SIGCHLD ignored).
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vantorel::test {

// Where the child's standard error goes.
enum class ChildErrors {
  kCaptured,  // into ChildRun::err
  kShared,    // to this process's own standard error, for a person to read as it comes
};

struct ChildRun {
  enum class Ending {
    kNotStarted,  // no pipe, or the program could not be started
    kExited,
    kSignalled,
    kTimedOut,  // killed at the limit
    kLost,      // something else in the process reaped it, so its status is unknown
  };
  Ending ending = Ending::kNotStarted;
  int exitCode = -1;  // the status it exited with; -1 unless kExited
  int signal = 0;     // the signal that ended it (kSignalled, and kTimedOut once reaped)
  std::string out;
  std::string err;                                // stays empty when standard error was shared
  std::chrono::steady_clock::duration elapsed{};  // from just before the spawn until reaped
  long maxResidentKiB = 0;                        // the child's peak resident memory

  bool Succeeded() const { return ending == Ending::kExited && exitCode == 0; }
};

// Runs argv[0] with the whole of argv as its arguments, for at most `limit`.
ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                  ChildErrors errors = ChildErrors::kCaptured);

}  // namespace vantorel::test
