/*
 * Starts each loopback server as a python3 child whose standard input and output are pipes to this
 * process, and reads the port from the first line the server prints. ServerPort keeps every
 * started server in a function-local static list keyed by script and arguments, so repeated
 * requests share one process. When that list is destroyed at exit, each ServerProcess closes the
 * server's standard input and waits up to 3 seconds before killing and reaping it. ClosedPort asks
 * the kernel for a free loopback port and releases it at once.
 */
#include "tests/support/loopback_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

// Passed to posix_spawnp so the server inherits this process's environment, PATH included.
extern char** environ;

#ifndef VANTOREL_TEST_DATA_DIR
#error "VANTOREL_TEST_DATA_DIR must name the tests directory"
#endif

namespace vantorel::loopback {
namespace {

using Clock = std::chrono::steady_clock;

// One server process; stopped by closing its standard input, killed if it does not go.
class ServerProcess {
 public:
  // On any failure the object keeps pid_ -1 and port_ 0, so port() reports 0 and the destructor
  // has nothing to wait for.
  explicit ServerProcess(const std::string& script, const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    // O_CLOEXEC keeps these pipe ends out of any other child. The dup2 actions below give the
    // server plain standard input and output, since dup2 clears close-on-exec on the new
    // descriptor.
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
      close(in[0]);
      close(in[1]);
      return;
    }
    // The macro is a string literal, so it joins "/server/" at compile time before the std::string
    // script is appended.
    std::vector<std::string> argv = {"python3", VANTOREL_TEST_DATA_DIR "/server/" + script};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    // The pointers refer into argv's strings, so argv must stay unchanged until posix_spawnp
    // returns.
    for (std::string& argument : argv) args.push_back(argument.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    // Standard error is not redirected, so whatever the server writes there appears in the test's
    // own output.
    const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes the child's ends so that stdin_ is the only write end of the server's
    // input and the server's exit gives ReadPort end of file.
    close(in[0]);
    close(out[1]);
    stdin_ = in[1];
    stdout_ = out[0];
    if (spawned != 0) {
      pid_ = -1;
      return;
    }
    port_ = ReadPort();
  }

  // Closing the write end gives the server end of file on its standard input, which asks it to
  // stop. The loop then checks every 20 ms until it has been reaped.
  ~ServerProcess() {
    if (stdin_ >= 0) close(stdin_);
    if (pid_ > 0) {
      const auto deadline = Clock::now() + std::chrono::seconds(3);
      while (waitpid(pid_, nullptr, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          kill(pid_, SIGKILL);
          waitpid(pid_, nullptr, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    if (stdout_ >= 0) close(stdout_);
  }

  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  // The "PORT <n>" line, waited for at most 20 seconds.
  std::uint16_t ReadPort() {
    std::string line;
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (Clock::now() < deadline) {
      pollfd ready{stdout_, POLLIN, 0};
      if (poll(&ready, 1, 200) <= 0) continue;
      char c;
      if (read(stdout_, &c, 1) != 1) break;
      if (c == '\n') break;
      line += c;
    }
    if (!line.starts_with("PORT ")) return 0;
    // atoi stops at the first non-digit. "PORT 8080" gives 8080, while "PORT 0" or "PORT 70000"
    // gives 0.
    const int port = std::atoi(line.c_str() + 5);
    return port > 0 && port < 65536 ? static_cast<std::uint16_t>(port) : 0;
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  std::uint16_t port_ = 0;
};

}  // namespace

// A server whose start failed is kept with port 0 too, so later calls with the same key return 0
// at once and do not start it again.
std::uint16_t ServerPort(const std::string& script, const std::vector<std::string>& arguments) {
  // Destroyed at exit, which closes every server's standard input.
  static std::vector<std::pair<std::vector<std::string>, std::unique_ptr<ServerProcess>>> servers;
  std::vector<std::string> key = {script};
  key.insert(key.end(), arguments.begin(), arguments.end());
  for (const auto& [started, server] : servers) {
    if (started == key) return server->port();
  }
  servers.emplace_back(std::move(key), std::make_unique<ServerProcess>(script, arguments));
  return servers.back().second->port();
}

std::uint16_t Origin() {
  return ServerPort("transport_server.py", {"origin"});
}
std::uint16_t TlsOrigin() {
  return ServerPort("transport_server.py", {"origin", "--tls"});
}
std::uint16_t Silent() {
  return ServerPort("transport_server.py", {"silent"});
}
std::uint16_t Garbage() {
  return ServerPort("transport_server.py", {"garbage"});
}
std::uint16_t Proxy() {
  return ServerPort("transport_server.py",
                    {"proxy", "--auth", std::string(kProxyUser) + ":" + kProxyPassword});
}

std::uint16_t ClosedPort() {
  // The zeroed address leaves the port 0, so bind picks a free port and getsockname reports it.
  // Once the probe is closed nothing listens there, but any process may take the port later.
  const int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (probe < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  std::uint16_t port = 0;
  if (bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(probe);
  return port;
}

}  // namespace vantorel::loopback
