#include "tests/support/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <limits>
#include <optional>
#include <utility>

extern char** environ;

namespace vantorel::test {
namespace {

using Clock = std::chrono::steady_clock;

// A file descriptor closed when its owner goes.
class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { Reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void Reset() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

// Both ends close on exec, so that a child started by another thread meanwhile does not keep
// this child's output open; the child's own copies come from dup2, which clears the flag. Only
// the read end is non-blocking: the write end becomes the child's output, which stays blocking.
struct Pipe {
  OwnedFd read;
  OwnedFd write;
};

std::optional<Pipe> MakePipe() {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return std::nullopt;
  Pipe pipe{OwnedFd(ends[0]), OwnedFd(ends[1])};
  if (fcntl(pipe.read.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
  return pipe;
}

class SpawnActions {
 public:
  SpawnActions() { posix_spawn_file_actions_init(&actions_); }
  ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;

  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

// One captured output: its pipe's read end, open until the child closes its side.
struct Stream {
  OwnedFd fd;
  std::string* sink;
};

enum class Read { kMore, kNothingNow, kEnd };
constexpr std::size_t kReadSize = 65536;

// One read of whatever the pipe holds, at most `most` bytes.
Read ReadSome(Stream& stream, std::size_t most) {
  char buffer[kReadSize];
  const ssize_t count = read(stream.fd.get(), buffer, std::min(most, sizeof buffer));
  if (count > 0) {
    stream.sink->append(buffer, static_cast<std::size_t>(count));
    return Read::kMore;
  }
  if (count < 0 && (errno == EAGAIN || errno == EINTR)) return Read::kNothingNow;
  return Read::kEnd;
}

// Once the child has ended, everything it wrote sits in the pipe, which cannot hold more than its
// capacity: reading that much at most keeps a process it left behind, still writing, from
// holding the run up.
void DrainAfterTheEnd(Stream& stream) {
  const int capacity = fcntl(stream.fd.get(), F_GETPIPE_SZ);
  std::size_t left = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  while (left > 0) {
    const std::size_t before = stream.sink->size();
    if (ReadSome(stream, left) != Read::kMore) break;
    left -= stream.sink->size() - before;
  }
}

// The child's end becomes readable on a pidfd the moment it happens, so a run is not held up by
// a sleeping poll. Kernels without pidfd_open get a short poll timeout instead.
OwnedFd WatchForTheEnd(pid_t pid) {
  return OwnedFd(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
}
constexpr int kPollStepWithoutPidfdMs = 10;

int MillisecondsUntil(Clock::time_point deadline, Clock::time_point now) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::clamp<long long>(left, 0, std::numeric_limits<int>::max()));
}

// A child killed at the limit stays timed out, even if it managed to exit just before the kill.
void TakeStatus(int status, ChildRun& run) {
  if (WIFSIGNALED(status)) run.signal = WTERMSIG(status);
  if (run.ending == ChildRun::Ending::kTimedOut) return;
  if (WIFEXITED(status)) {
    run.ending = ChildRun::Ending::kExited;
    run.exitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.ending = ChildRun::Ending::kSignalled;
  }
}

}  // namespace

ChildRun RunChild(const std::vector<std::string>& argv, std::chrono::milliseconds limit,
                  ChildErrors errors) {
  ChildRun run;
  if (argv.empty()) return run;
  std::optional<Pipe> out = MakePipe();
  std::optional<Pipe> err;
  if (errors == ChildErrors::kCaptured) err = MakePipe();
  if (!out || (errors == ChildErrors::kCaptured && !err)) return run;

  SpawnActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out->write.get(), STDOUT_FILENO);
  if (err) posix_spawn_file_actions_adddup2(actions.get(), err->write.get(), STDERR_FILENO);
  std::vector<std::string> arguments = argv;  // exec's vector is of non-const strings
  std::vector<char*> pointers;
  for (std::string& argument : arguments) pointers.push_back(argument.data());
  pointers.push_back(nullptr);

  const Clock::time_point start = Clock::now();
  pid_t pid = -1;
  if (posix_spawnp(&pid, pointers[0], actions.get(), nullptr, pointers.data(), environ) != 0) {
    return run;
  }
  // Only the child may hold the write ends, or the pipes would never reach their end.
  out->write.Reset();
  if (err) err->write.Reset();
  const OwnedFd ended = WatchForTheEnd(pid);
  Stream streams[] = {{std::move(out->read), &run.out},
                      {err ? std::move(err->read) : OwnedFd(), &run.err}};

  const Clock::time_point deadline = start + limit;
  int status = 0;
  rusage usage{};
  while (true) {
    const pid_t waited = wait4(pid, &status, WNOHANG, &usage);
    if (waited == pid) {
      TakeStatus(status, run);
      break;
    }
    if (waited < 0 && errno != EINTR) {
      run.ending = ChildRun::Ending::kLost;
      break;
    }
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      kill(pid, SIGKILL);
      run.ending = ChildRun::Ending::kTimedOut;
      pid_t reaped;
      do {
        reaped = wait4(pid, &status, 0, &usage);
      } while (reaped < 0 && errno == EINTR);
      if (reaped == pid) TakeStatus(status, run);
      break;
    }
    pollfd watched[3];
    Stream* owners[3] = {};
    nfds_t count = 0;
    for (Stream& stream : streams) {
      if (!stream.fd.valid()) continue;
      owners[count] = &stream;
      watched[count++] = {stream.fd.get(), POLLIN, 0};
    }
    if (ended.valid()) watched[count++] = {ended.get(), POLLIN, 0};
    int timeout = MillisecondsUntil(deadline, now);
    if (!ended.valid()) timeout = std::min(timeout, kPollStepWithoutPidfdMs);
    if (poll(watched, count, timeout) <= 0) continue;
    for (nfds_t i = 0; i < count; ++i) {
      // One read per stream and round, so a child that never stops writing to one pipe cannot
      // keep the other, the child's end or the deadline from being looked at.
      if (owners[i] == nullptr || watched[i].revents == 0) continue;
      if (ReadSome(*owners[i], kReadSize) == Read::kEnd) owners[i]->fd.Reset();
    }
  }
  run.elapsed = Clock::now() - start;
  run.maxResidentKiB = usage.ru_maxrss;  // Linux counts it in KiB
  for (Stream& stream : streams) {
    if (stream.fd.valid()) DrainAfterTheEnd(stream);
  }
  return run;
}

}  // namespace vantorel::test
