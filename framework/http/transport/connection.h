// One client connection, owned by its loop: the states it goes through (waiting for a request,
// running it on a fiber, writing the answer, draining after a refusal, closed), the reading of
// its requests, the answers it writes, and what it holds of the loop's budget.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "framework/http/router.h"
#include "framework/http/transport/http1.h"
#include "framework/http/transport/loop_server.h"
#include "framework/io/loop.h"

namespace fw::http::transport {

class Conn final : public io::Watcher, public io::Task, public io::Deferred {
 public:
  Conn(LoopServer& server, int fd, std::string peer, std::string address, AddressShare* share);
  ~Conn() override;
  Conn(const Conn&) = delete;
  Conn& operator=(const Conn&) = delete;

  // Watches the socket on the loop; false when the loop refuses it.
  bool Watch();
  // No request of this connection has begun to arrive (an idle keep-alive connection).
  [[nodiscard]] bool Idle() const {
    return phase_ == Phase::kWaiting && reader_.message_bytes() == 0 && pending_.empty();
  }
  [[nodiscard]] bool Waiting() const { return phase_ == Phase::kWaiting; }
  // Shuts the connection now (a running request keeps its fiber; it closes when done).
  void Close();

  void OnEvents(std::uint32_t events) override;
  // Continues with the bytes already here once an answer is written.
  void RunDeferred() override;
  void Run() override;       // on the fiber: the request's chain
  void Finished() override;  // on the loop's stack: the answer goes out

 private:
  enum class Phase { kWaiting, kRunning, kWriting, kDraining, kClosed };

  // The socket and its peer.
  struct Socket {
    int fd = -1;
    int handle = -1;         // the loop's watch
    std::string peer;        // "address:port"
    std::string address;     // the client address alone
    AddressShare* share;     // what the address holds (null: no bounds)
    bool readable = true;    // may hold bytes not read yet
    bool peer_gone = false;  // hung up or failed
  };
  // What the current answer asks of the connection.
  struct Answer {
    bool keep_alive = true;  // the client's wish
    bool http10 = false;
    bool head = false;            // a HEAD: no body goes out
    bool close_after = false;     // the connection ends once the answer is out
    bool refusing = false;        // a refusal of the transport: drain, then close
    std::size_t sent = 0;         // bytes of head and body written
    std::size_t since_stall = 0;  // bytes written since the last stall
    std::size_t charged = 0;      // bytes of the answer charged to the budget until it is out
    Clock::time_point started{};
  };

  void WaitForRequest();
  // The buffers of a request, from its first byte until its answer is out; taken from the
  // loop's spares and given back, so an idle connection holds none and a busy one reuses them.
  void TakeExchange();
  void GiveExchangeBack();
  void ResetMessage();
  // Reads and parses until a request is complete, the socket has nothing more, or a bound is
  // broken.
  void ReadRequest();
  std::size_t Feed(const char* data, std::size_t size);
  void StartRequest();
  // An answer made on the loop's own stack (operations, refusals of the transport).
  void Plain(int status, std::string body);
  // A request the transport refuses while reading it: the answer, then the connection ends.
  void Refuse(int status, const std::string& what);
  void Serialize();
  void Record(const Route* route);
  // Bytes of this connection's requests and answers against the budget and its address's share.
  bool Charge(std::size_t bytes);
  void Uncharge(std::size_t bytes);
  void SendAnswer();
  void Write();
  void Drain();

  LoopServer& server_;
  Socket socket_;
  Phase phase_ = Phase::kWaiting;
  WaitList::Hook hook_;        // in the loop's list of connections waiting for a request
  WaitList::Hook write_hook_;  // in its list of answers the client does not take

  Http1Reader reader_;
  std::unique_ptr<Exchange> ex_;
  std::string pending_;      // bytes after the current request (pipelined), not parsed yet
  std::size_t charged_ = 0;  // bytes taken from the budget and not given back
  std::size_t drained_ = 0;  // bytes read and dropped after a refusal

  Answer answer_;
};

}  // namespace fw::http::transport
