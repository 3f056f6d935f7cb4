// A loopback HTTP server inside the fuzzer's own process that plays back scripted answers: each
// request that arrives on 127.0.0.1 gets the next answer of the script, written byte for byte
// whatever it holds, and then its connection is closed. A client never waits on it: every answer
// ends where its bytes end, so a body that promises more is cut off rather than stalled, and a
// request beyond the script gets an empty reply.
//
// One thread of its own serves the connections one after another, for the whole life of the
// process, so an input costs no thread. Script and Fence are called from one other thread, the
// fuzzer's; every wait on either side is bounded (kWaitMilliseconds on the server's).
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vantorel::fuzz {

class ScriptedServer {
 public:
  static constexpr int kWaitMilliseconds = 1000;

  // The process's server, listening from its first use until the process ends.
  static ScriptedServer& Instance();

  ScriptedServer(const ScriptedServer&) = delete;
  ScriptedServer& operator=(const ScriptedServer&) = delete;
  ~ScriptedServer();

  // The port on 127.0.0.1; 0 when the server could not listen.
  std::uint16_t port() const { return port_; }

  // The answers the next requests get, in order; any left over from before are dropped.
  void Script(const std::vector<std::string_view>& answers);

  // Returns once every connection made before the call has been served and closed, so that a
  // connection a client left behind never takes an answer scripted after it.
  void Fence();

 private:
  // A socket, closed when it goes.
  class Socket {
   public:
    explicit Socket(int descriptor = -1) : descriptor_(descriptor) {}
    Socket(Socket&& other) noexcept : descriptor_(std::exchange(other.descriptor_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
      std::swap(descriptor_, other.descriptor_);
      return *this;
    }
    ~Socket();
    int get() const { return descriptor_; }

   private:
    int descriptor_;
  };

  ScriptedServer();
  void Serve();
  void ServeConnection(Socket connection);

  Socket listener_;
  std::uint16_t port_ = 0;
  std::mutex mutex_;
  std::deque<std::string> answers_;  // guarded by mutex_
  std::thread thread_;
};

}  // namespace vantorel::fuzz
