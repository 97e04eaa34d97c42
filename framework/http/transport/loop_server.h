// One event loop of the server and its connections: the lists of connections waiting for a
// request or stalled in writing (swept for the read timeout and the write stall), the loop's
// share of the bytes budget, its spare request buffers, its metrics.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "framework/core/request.h"
#include "framework/http/metrics.h"
#include "framework/http/transport/shared.h"
#include "framework/io/loop.h"

namespace fw::http::transport {

class Conn;
class Dispatcher;

// The buffers of one request and its answer.
struct Exchange {
  RequestState state;
  std::string head;  // status line and header fields of the answer
  std::string body;  // the answer's body while it is written
};

// Connections of a loop in the order they began to wait.
class WaitList {
 public:
  struct Hook {
    Conn* owner = nullptr;
    Hook* prev = nullptr;
    Hook* next = nullptr;
    bool linked = false;
    Clock::time_point since{};
  };
  void Append(Hook& hook, Clock::time_point since);
  void Remove(Hook& hook);
  [[nodiscard]] Hook* head() const { return head_; }

 private:
  Hook* head_ = nullptr;
  Hook* tail_ = nullptr;
};

class LoopServer final : public io::Timer {
 public:
  LoopServer(Shared& shared, const Dispatcher& dispatcher, int index);

  // On the loop's thread: runs until the loop stops, then closes what is still open.
  void Run();
  void Adopt(int fd, std::string peer, std::string address, AddressShare* share);
  // Closes the connections that have waited longest for a request (at least
  // options.shed_after_ms), `count` at most.
  void Shed(std::size_t count);
  // Stop: closes the connections that wait for a request with nothing received yet; the
  // others close after their answer. With `force`, every connection not running a request.
  void BeginStop(bool force);
  void OnTimer() override;
  const std::string& Date();
  std::unique_ptr<Exchange> TakeExchange();
  void GiveExchange(std::unique_ptr<Exchange> ex);
  // Large buffers were freed (a sweep hands their memory back to the system).
  void Released(std::size_t bytes) { released_ += bytes; }
  std::string NextRequestId();

  Shared& shared;
  const Dispatcher& dispatcher;  // runs each request's chain
  io::Loop loop;
  Metrics metrics;
  Budget budget;
  std::vector<char> scratch;  // every read of this loop lands here first
  WaitList waiting;           // connections waiting for (the rest of) a request, longest first
  WaitList writing;  // answers stalled because the client does not read them, longest first
  std::unordered_set<Conn*> conns;
  std::thread thread;
  bool stop_begun = false;
  // Read by the acceptor and Stop.
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> running{0};

 private:
  void TrimMemory();

  std::vector<std::unique_ptr<Exchange>> spares_;  // buffers of finished requests, for the next
  bool force_close_ = false;
  std::uint64_t next_request_ = 0;
  std::size_t released_ = 0;  // bytes of large buffers freed since memory was last trimmed
  std::time_t date_second_ = 0;
  std::string date_;
};

// Keeps `text`'s buffer for reuse up to `keep` bytes of capacity, frees a larger one (a swap:
// assigning an empty string would keep it); returns the bytes freed.
std::size_t ClearKeeping(std::string& text, std::size_t keep);

}  // namespace fw::http::transport
