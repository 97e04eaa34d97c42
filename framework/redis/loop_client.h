// The Redis connection of one event loop, shared by all its fibers.
//
// A command is queued on it and the fiber parks until its reply arrives (replies come in the
// order of the commands); the commands of one turn of the loop go out in one write. A command
// that gets no reply within the command timeout fails, and with it every command still waiting
// on that connection, which is then closed (a late reply could not be told from the next one's);
// the next command connects afresh, without blocking the loop: the connect, AUTH, SELECT and,
// with Sentinels, ROLE are queued ahead of the commands.
//
// With Sentinels the loop keeps the primary it found for itself (no lock shared between loops),
// asks them again after any connection failure, and once a second, while a command is on its
// way, whether its server is still the primary.
#pragma once

#include <cstdint>
#include <deque>
#include <expected>
#include <optional>
#include <string>

#include "framework/io/loop.h"
#include "framework/io/wait.h"
#include "framework/redis/channel.h"
#include "framework/redis/sentinel.h"

namespace fw::redis {

class LoopClient final : public Channel, io::Watcher, io::Timer, io::Deferred {
 public:
  // Made on the loop that uses it (LoopLocal), destroyed there.
  LoopClient(const Config& config, std::shared_ptr<Primaries> primaries);
  ~LoopClient() override;
  LoopClient(const LoopClient&) = delete;
  LoopClient& operator=(const LoopClient&) = delete;

  // On a fiber of the client's loop: parks until the reply comes, at the latest at `give_up`.
  std::expected<ReplyPtr, Failed> Send(const Words& words, Clock::time_point give_up) override;
  Clock::time_point RetryAt() override;

 private:
  // One command waiting for its reply: on the stack of the fiber that sent it, or, for the
  // connection's own set-up (AUTH, SELECT, ROLE), kept in `setups_`.
  struct Pending {
    io::Parking parking;
    bool setup = false;       // nobody waits for it
    bool check_role = false;  // ROLE: the reply must name the primary
    Clock::time_point deadline{};
    bool done = false;  // the reply came or the command failed
    ReplyPtr reply;
    std::uint64_t connection = 0;      // the connection that carried the reply
    std::optional<std::string> error;  // why it failed
    Failure failure = Failure::kLost;
  };
  enum class State { kClosed, kConnecting, kOpen };

  std::expected<void, std::string> Open();
  // When the Sentinels name another primary than this connection's server, the connection
  // closes (the commands waiting on it fail as not run there, and are tried again) and the
  // next one goes to the primary named. No answer in time changes nothing.
  void Recheck();
  std::expected<void, std::string> FailOpen(const std::string& error);
  void Setup(const Words& words, bool check_role);
  void Enqueue(Pending* pending);
  // Ends the connection: every command still waiting fails with `error`. With Sentinels, the
  // next connection asks them again, and after a connection that could not take commands, no
  // sooner than the pause.
  void Close(const std::string& error, Failure failure);
  // Armed for the earliest deadline of the commands waiting.
  void ArmTimer();
  void OnTimer() override;
  // The commands of this turn go out together.
  void RunDeferred() override { Flush(); }
  void Flush();
  void OnEvents(std::uint32_t events) override;
  void Read();
  // Hands each complete reply to the command it answers; false when the connection closed.
  bool Deliver();

  const Config config_;
  const bool failover_;  // the primary is found through the Sentinels
  State state_ = State::kClosed;
  int fd_ = -1;
  int handle_ = -1;
  redisReader* reader_ = nullptr;
  std::string out_;               // commands not yet written
  std::size_t sent_ = 0;          // bytes of `out_` written
  std::deque<Pending*> waiting_;  // sent or queued, in order
  std::deque<Pending> setups_;    // the set-up commands of the connection, in order
  std::uint64_t served_ = 0;      // replies this connection delivered
  std::uint64_t generation_ = 0;  // changes with every connection opened or closed
  Clock::time_point armed_for_{};
  // With Sentinels: this loop's view of the primary, when a connection may be tried again, and
  // whether a fiber asks them now.
  PrimaryView view_;
  Clock::time_point retry_at_{};
  std::string last_failure_;
  bool checking_ = false;
};

}  // namespace fw::redis
