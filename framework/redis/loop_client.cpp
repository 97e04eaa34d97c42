/*
 * Pipelines the commands of many fibers over one non-blocking connection: Send appends the bytes
 * to out_ and its Pending to waiting_, a deferred Flush writes them, and Read and Deliver match
 * each reply to the front of waiting_. The two must therefore grow in the same order, set-up
 * commands first. A connection that fails ends in Close, which empties both and wakes the senders.
 * No mutex guards this state, as it belongs to one loop; but code that parks must compare
 * generation_ afterwards, since the connection may have been replaced meanwhile.
 */
#include "framework/redis/loop_client.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "framework/io/socket.h"

namespace fw::redis {

LoopClient::LoopClient(const Config& config, std::shared_ptr<Primaries> primaries)
    : config_(config), failover_(!config.sentinels.empty()), view_(std::move(primaries)) {}

LoopClient::~LoopClient() {
  Close("the event loop ended", Failure::kLost);
  io::Loop::Current()->Disarm(*this);
}

std::expected<ReplyPtr, Failed> LoopClient::Send(const Words& words, Clock::time_point give_up) {
  io::Loop& loop = *io::Loop::Current();
  if (state_ == State::kClosed) {
    if (auto opened = Open(); !opened)
      return std::unexpected(Failed{opened.error(), Failure::kUnsent});
  }
  // Read before this command is queued: a connection opened just now has served_ at 0, so its loss
  // is not reported as stale.
  const bool reused = served_ > 0;
  Pending pending;
  Format(words, out_);
  // With a command timeout of 500 ms and a connect timeout of 200 ms, a command queued while
  // connecting gets 700 ms, one on an open connection 500 ms; give_up can only shorten that.
  pending.deadline =
      std::min(give_up, loop.now() + milliseconds(config_.command_timeout_ms) +
                            (state_ == State::kConnecting ? milliseconds(config_.connect_timeout_ms)
                                                          : milliseconds(0)));
  // The queue points into this fiber's stack, so Send must not return before `done` is set;
  // Deliver and Close take the pointer out of waiting_ before they set it.
  Enqueue(&pending);
  loop.Defer(*this);
  // Once a second, while the command is on its way, the Sentinels are asked whether this server
  // is still the primary.
  if (failover_ && !checking_ && state_ != State::kClosed && view_.primary &&
      loop.now() - view_.checked_at >= kRecheckEvery) {
    Recheck();
  }
  // Recheck may park this fiber, and the reply may come or the connection close meanwhile: then
  // `done` is already set and there is nothing to wait for.
  if (!pending.done) pending.parking.Park();
  if (pending.error) {
    return std::unexpected(
        Failed{*pending.error, pending.failure, pending.failure == Failure::kLost && reused});
  }
  if (failover_ && IsNotPrimaryReply(*pending.reply)) {
    // Turned into a replica under this connection: so are the commands behind this one, which
    // fail as not run there too (when the connection is still the one that answered).
    const std::string error =
        "the server is no longer the primary: " + std::string(Text(*pending.reply));
    if (pending.connection == generation_ && state_ != State::kClosed) {
      Close(error, Failure::kNotPrimary);
    }
    return std::unexpected(Failed{error, Failure::kNotPrimary});
  }
  return std::move(pending.reply);
}

Clock::time_point LoopClient::RetryAt() {
  return std::max(retry_at_, io::Loop::Current()->now());
}

// A non-blocking connect; AUTH, SELECT and (with Sentinels) ROLE are queued ahead of every
// command. With Sentinels, the primary is asked for first when none is known: the fiber parks
// meanwhile, and the commands of other fibers queue behind the set-up.
std::expected<void, std::string> LoopClient::Open() {
  io::Loop& loop = *io::Loop::Current();
  if (failover_ && loop.now() < retry_at_) return std::unexpected(last_failure_);
  const std::uint64_t id = ++generation_;
  // Set before anything below can park: another fiber then queues its command instead of opening a
  // second connection.
  state_ = State::kConnecting;
  served_ = 0;
  reader_ = redisReaderCreate();
  if (!config_.password.empty()) Setup({"AUTH", config_.password}, false);
  if (config_.db != 0) Setup({"SELECT", std::to_string(config_.db)}, false);
  if (failover_) Setup({"ROLE"}, true);
  Endpoint target{config_.host, config_.port};
  if (failover_) {
    if (!view_.primary) {
      auto found = FindPrimary(config_, view_.first_sentinel,
                               Clock::now() + milliseconds(config_.connect_timeout_ms));
      // Close ran while this fiber was parked and has already failed the queued commands, so the
      // answer found is not used on whatever state followed.
      if (generation_ != id) {
        retry_at_ = loop.now() + kRetryPause;
        return std::unexpected("the connection was closed while the Sentinels were asked");
      }
      if (!found) return FailOpen(found.error());
      view_.Learn(config_, *found, loop.now());
    }
    target = *view_.primary;
  }
  auto started = io::StartConnect(target.host, target.port);
  if (!started) return FailOpen(started.error());
  handle_ = loop.Watch(started->get(), EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this);
  // fd_ is set only once the watch holds: until then `started` owns the socket, and the Close
  // inside FailOpen finds no descriptor to close.
  if (handle_ < 0) return FailOpen("connect failed: cannot watch the socket");
  fd_ = started->release();
  return {};
}

void LoopClient::Recheck() {
  checking_ = true;
  view_.checked_at = io::Loop::Current()->now();
  const std::uint64_t id = generation_;
  const Endpoint current = *view_.primary;
  auto found = FindPrimary(
      config_, view_.first_sentinel,
      Clock::now() + std::min(kRecheckBudget, milliseconds(config_.connect_timeout_ms)));
  checking_ = false;
  if (!found || generation_ != id || state_ == State::kClosed || found->primary == current) {
    return;
  }
  // The order matters: Close forgets the primary and starts a retry pause, so the new primary is
  // learned after it and the pause lifted, which lets the failed commands reconnect at once.
  Close("the Sentinels name another primary: " + Describe(found->primary), Failure::kNotPrimary);
  view_.Learn(config_, *found, io::Loop::Current()->now());
  retry_at_ = {};
}

std::expected<void, std::string> LoopClient::FailOpen(const std::string& error) {
  Close(error, Failure::kUnsent);
  return std::unexpected(error);
}

void LoopClient::Setup(const Words& words, bool check_role) {
  Pending& pending = setups_.emplace_back();
  pending.setup = true;
  pending.check_role = check_role;
  Format(words, out_);
  pending.deadline = io::Loop::Current()->now() +
                     milliseconds(config_.connect_timeout_ms + config_.command_timeout_ms);
  Enqueue(&pending);
}

void LoopClient::Enqueue(Pending* pending) {
  waiting_.push_back(pending);
  if (!armed() || pending->deadline < armed_for_) {
    armed_for_ = pending->deadline;
    io::Loop::Current()->Arm(*this, armed_for_);
  }
}

void LoopClient::Close(const std::string& error, Failure failure) {
  io::Loop& loop = *io::Loop::Current();
  if (fd_ >= 0) {
    // Before the close, while the number still names this socket: the system may give it to
    // another one right after.
    loop.Unwatch(handle_, fd_);
    ::close(fd_);
  }
  fd_ = -1;
  handle_ = -1;
  if (reader_ != nullptr) redisReaderFree(reader_);
  reader_ = nullptr;
  out_.clear();
  sent_ = 0;
  state_ = State::kClosed;
  ++generation_;
  // A refused AUTH or SELECT does not put in doubt which server is the primary, so that is kept;
  // after other failures Open asks again.
  if (failover_ && failure != Failure::kRefused) view_.primary.reset();
  if (failover_ && (failure == Failure::kUnsent || failure == Failure::kNotPrimary)) {
    retry_at_ = loop.now() + kRetryPause;
    last_failure_ = error;
  }
  std::deque<Pending*> failed;
  // Taken out first, so that a command queued anew is not failed with these. Wake comes after the
  // result is set, since the Pending is on the stack of the fiber it wakes.
  failed.swap(waiting_);
  for (Pending* pending : failed) {
    if (pending->setup) continue;
    pending->error = error;
    pending->failure = failure;
    pending->done = true;
    pending->parking.Wake();
  }
  setups_.clear();
}

void LoopClient::ArmTimer() {
  io::Loop& loop = *io::Loop::Current();
  if (waiting_.empty()) {
    loop.Disarm(*this);
    return;
  }
  Clock::time_point earliest = waiting_.front()->deadline;
  // Deadlines need not follow the queue's order: a command queued while connecting can have a
  // later one than a command sent after it.
  for (const Pending* pending : waiting_) earliest = std::min(earliest, pending->deadline);
  if (!armed() || earliest != armed_for_) {
    armed_for_ = earliest;
    loop.Arm(*this, earliest);
  }
}

void LoopClient::OnTimer() {
  // Close leaves the timer armed, so it can fire with nothing waiting, or before any deadline of
  // the commands queued since; in the second case it is set again.
  if (waiting_.empty()) return;
  Clock::time_point earliest = waiting_.front()->deadline;
  for (const Pending* pending : waiting_) earliest = std::min(earliest, pending->deadline);
  if (earliest > io::Loop::Current()->now()) {
    ArmTimer();
    return;
  }
  // Flush writes nothing before kOpen, so no command on a connection still being made can have
  // run; on an open one it may have.
  if (state_ == State::kConnecting) {
    Close("connect failed: timed out", Failure::kUnsent);
  } else {
    Close("no reply within the command timeout", Failure::kTimedOut);
  }
}

void LoopClient::Flush() {
  if (state_ != State::kOpen) return;
  while (sent_ < out_.size()) {
    // MSG_NOSIGNAL turns a broken connection into an EPIPE error instead of a SIGPIPE. If 600 of
    // 1000 bytes are taken, sent_ is 600 and the next send starts there.
    const ssize_t n = ::send(fd_, out_.data() + sent_, out_.size() - sent_, MSG_NOSIGNAL);
    if (n > 0) {
      sent_ += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // on EPOLLOUT
    Close(std::string("write failed: ") + std::strerror(errno), Failure::kLost);
    return;
  }
  out_.clear();
  sent_ = 0;
}

void LoopClient::OnEvents(std::uint32_t events) {
  if (state_ == State::kConnecting) {
    if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
    // A non-blocking connect leaves its outcome in SO_ERROR: a writable socket alone does not mean
    // that it succeeded.
    int error = 0;
    socklen_t length = sizeof error;
    ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length);
    if (error != 0) {
      Close(std::string("connect failed: ") + std::strerror(error), Failure::kUnsent);
      return;
    }
    state_ = State::kOpen;
    Flush();
    if (state_ != State::kOpen) return;
  }
  if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
    Read();
    if (state_ != State::kOpen) return;
  }
  if ((events & EPOLLOUT) != 0 && sent_ < out_.size()) Flush();
}

void LoopClient::Read() {
  char buffer[16 * 1024];
  for (;;) {
    const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
    if (n > 0) {
      if (redisReaderFeed(reader_, buffer, static_cast<std::size_t>(n)) != REDIS_OK) {
        Close("protocol error", Failure::kLost);
        return;
      }
      if (!Deliver()) return;
      if (static_cast<std::size_t>(n) < sizeof buffer) return;  // drained: wait for the next edge
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    Close(n == 0 ? "connection closed by the server"
                 : std::string("read failed: ") + std::strerror(errno),
          Failure::kLost);
    return;
  }
}

bool LoopClient::Deliver() {
  for (;;) {
    void* raw = nullptr;
    if (redisReaderGetReply(reader_, &raw) != REDIS_OK) {
      Close("protocol error", Failure::kLost);
      return false;
    }
    if (raw == nullptr) break;
    ReplyPtr reply(static_cast<redisReply*>(raw));
    if (waiting_.empty()) {
      Close("a reply nobody asked for", Failure::kLost);
      return false;
    }
    Pending* pending = waiting_.front();
    waiting_.pop_front();
    ++served_;
    if (pending->setup) {
      // Copied out first, since pop_front destroys the Pending it belongs to.
      const bool check_role = pending->check_role;
      setups_.pop_front();  // the set-up commands are answered first, in order
      if (reply->type == REDIS_REPLY_ERROR) {
        Close("connection set-up refused: " + std::string(Text(*reply)), Failure::kRefused);
        return false;
      }
      if (check_role && !IsPrimaryRole(*reply)) {
        Close("the server named by the Sentinels is not the primary (its role: " + RoleOf(*reply) +
                  ")",
              Failure::kNotPrimary);
        return false;
      }
      continue;
    }
    pending->reply = std::move(reply);
    pending->connection = generation_;
    pending->done = true;
    pending->parking.Wake();
  }
  // The commands just answered may have held the earliest deadline: the timer moves to the next
  // one or is disarmed.
  ArmTimer();
  return true;
}

}  // namespace fw::redis
