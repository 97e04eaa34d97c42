#include "framework/redis/redis.h"

#include <hiredis/hiredis.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <deque>
#include <expected>
#include <memory>
#include <optional>
#include <utility>

#include "framework/io/wait.h"

namespace fw::redis {
namespace {

timeval ToTimeval(int ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  return tv;
}

fw::Error RedisError(const std::string& what) {
  return fw::Error::Internal("redis: " + what);
}

using Clock = std::chrono::steady_clock;

struct ReplyDeleter {
  void operator()(redisReply* reply) const { freeReplyObject(reply); }
};
using ReplyPtr = std::unique_ptr<redisReply, ReplyDeleter>;

// One command on a context. A null reply means the context itself failed (it is then unusable).
ReplyPtr Command(redisContext* context, const std::vector<std::string>& words) {
  std::vector<const char*> argv;
  std::vector<std::size_t> lengths;
  argv.reserve(words.size());
  lengths.reserve(words.size());
  for (const auto& w : words) {
    argv.push_back(w.data());
    lengths.push_back(w.size());
  }
  void* raw = redisCommandArgv(context, static_cast<int>(argv.size()), argv.data(), lengths.data());
  return ReplyPtr(static_cast<redisReply*>(raw));
}

}  // namespace

// ---- The connection of one event loop, shared by its fibers

struct Pool::LoopClient final : io::Watcher, io::Timer, io::Deferred {
  explicit LoopClient(const Config& c) : config(c) {}
  ~LoopClient() override {
    Close("the event loop ended", false);
    io::Loop::Current()->Disarm(*this);
  }
  LoopClient(const LoopClient&) = delete;
  LoopClient& operator=(const LoopClient&) = delete;

  // One command waiting for its reply, on the stack of the fiber that sent it.
  struct Pending {
    io::Parking parking;
    bool setup = false;  // AUTH / SELECT of the connection: nobody waits for it
    Clock::time_point deadline{};
    ReplyPtr reply;
    std::optional<std::string> error;  // why it failed
    bool lost = false;                 // the connection ended under it (as opposed to a timeout)
  };

  enum class State { kClosed, kConnecting, kOpen };

  // Sends `words` and parks until the reply comes (or the command fails). `stale` is set when
  // the connection, which had served earlier commands, ended before the reply came.
  std::expected<ReplyPtr, std::string> Command(const std::vector<std::string>& words, bool& stale) {
    stale = false;
    io::Loop& loop = *io::Loop::Current();
    if (state == State::kClosed) {
      if (auto opened = Open(); !opened) return std::unexpected(opened.error());
    }
    const bool reused = served > 0;
    Pending pending;
    Append(words);
    pending.deadline =
        loop.now() + std::chrono::milliseconds(config.command_timeout_ms) +
        (state == State::kConnecting ? std::chrono::milliseconds(config.connect_timeout_ms)
                                     : std::chrono::milliseconds(0));
    waiting.push_back(&pending);
    ArmTimer();
    loop.Defer(*this);
    pending.parking.Park();
    if (pending.error) {
      stale = pending.lost && reused;
      return std::unexpected(*pending.error);
    }
    return std::move(pending.reply);
  }

  // A non-blocking connect; AUTH and SELECT are queued ahead of every command.
  std::expected<void, std::string> Open() {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(config.port);
    if (const int rc = ::getaddrinfo(config.host.c_str(), port.c_str(), &hints, &found); rc != 0) {
      return std::unexpected(std::string("connect failed: ") + ::gai_strerror(rc));
    }
    std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
    fd = ::socket(found->ai_family, found->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::unexpected(std::string("connect failed: ") + std::strerror(errno));
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, found->ai_addr, found->ai_addrlen) != 0 && errno != EINPROGRESS) {
      const int error = errno;
      ::close(fd);
      fd = -1;
      return std::unexpected(std::string("connect failed: ") + std::strerror(error));
    }
    io::Loop& loop = *io::Loop::Current();
    handle = loop.Watch(fd, EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET, this);
    if (handle < 0) {
      ::close(fd);
      fd = -1;
      return std::unexpected("connect failed: cannot watch the socket");
    }
    reader = redisReaderCreate();
    state = State::kConnecting;
    served = 0;
    if (!config.password.empty()) Setup({"AUTH", config.password});
    if (config.db != 0) Setup({"SELECT", std::to_string(config.db)});
    return {};
  }

  void Setup(const std::vector<std::string>& words) {
    auto* pending = new Pending();
    pending->setup = true;
    Append(words);
    pending->deadline =
        io::Loop::Current()->now() +
        std::chrono::milliseconds(config.connect_timeout_ms + config.command_timeout_ms);
    waiting.push_back(pending);
  }

  void Append(const std::vector<std::string>& words) {
    std::vector<const char*> argv;
    std::vector<std::size_t> lengths;
    argv.reserve(words.size());
    lengths.reserve(words.size());
    for (const auto& w : words) {
      argv.push_back(w.data());
      lengths.push_back(w.size());
    }
    char* formatted = nullptr;
    const long long size = redisFormatCommandArgv(&formatted, static_cast<int>(argv.size()),
                                                  argv.data(), lengths.data());
    if (size > 0) out.append(formatted, static_cast<std::size_t>(size));
    redisFreeCommand(formatted);
  }

  // Ends the connection: every command still waiting fails with `error`.
  void Close(const std::string& error, bool lost) {
    if (fd >= 0) {
      io::Loop::Current()->Unwatch(handle, fd);
      ::close(fd);
    }
    fd = -1;
    handle = -1;
    if (reader != nullptr) redisReaderFree(reader);
    reader = nullptr;
    out.clear();
    sent = 0;
    state = State::kClosed;
    std::deque<Pending*> failed;
    failed.swap(waiting);
    for (Pending* pending : failed) {
      if (pending->setup) {
        delete pending;
        continue;
      }
      pending->error = error;
      pending->lost = lost;
      pending->parking.Wake();
    }
  }

  void ArmTimer() {
    io::Loop& loop = *io::Loop::Current();
    if (waiting.empty()) {
      loop.Disarm(*this);
      return;
    }
    // Every command gets the same time, so the oldest is due first.
    if (!armed()) loop.Arm(*this, waiting.front()->deadline);
  }

  void OnTimer() override {
    io::Loop& loop = *io::Loop::Current();
    if (waiting.empty()) return;
    if (waiting.front()->deadline > loop.now()) {
      loop.Arm(*this, waiting.front()->deadline);
      return;
    }
    Close(state == State::kConnecting ? "connect failed: timed out"
                                      : "no reply within the command timeout",
          false);
  }

  // The commands of this turn go out together.
  void RunDeferred() override { Flush(); }

  void Flush() {
    if (state != State::kOpen) return;
    while (sent < out.size()) {
      const ssize_t n = ::send(fd, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
      if (n > 0) {
        sent += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;  // on EPOLLOUT
      Close(std::string("write failed: ") + std::strerror(errno), true);
      return;
    }
    out.clear();
    sent = 0;
  }

  void OnEvents(std::uint32_t events) override {
    if (state == State::kConnecting) {
      if ((events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) == 0) return;
      int error = 0;
      socklen_t length = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
      if (error != 0) {
        Close(std::string("connect failed: ") + std::strerror(error), false);
        return;
      }
      state = State::kOpen;
      Flush();
      if (state != State::kOpen) return;
    }
    if ((events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0) {
      Read();
      if (state != State::kOpen) return;
    }
    if ((events & EPOLLOUT) != 0 && sent < out.size()) Flush();
  }

  void Read() {
    char buffer[16 * 1024];
    for (;;) {
      const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        if (redisReaderFeed(reader, buffer, static_cast<std::size_t>(n)) != REDIS_OK) {
          Close("protocol error", false);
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
            true);
      return;
    }
  }

  // Hands each complete reply to the command it answers; false when the connection closed.
  bool Deliver() {
    for (;;) {
      void* raw = nullptr;
      if (redisReaderGetReply(reader, &raw) != REDIS_OK) {
        Close("protocol error", false);
        return false;
      }
      if (raw == nullptr) break;
      ReplyPtr reply(static_cast<redisReply*>(raw));
      if (waiting.empty()) {
        Close("a reply nobody asked for", false);
        return false;
      }
      Pending* pending = waiting.front();
      waiting.pop_front();
      ++served;
      if (pending->setup) {
        const bool refused = reply->type == REDIS_REPLY_ERROR;
        std::string text = refused ? std::string(reply->str, reply->len) : std::string();
        delete pending;
        if (refused) {
          Close("connection set-up refused: " + text, false);
          return false;
        }
        continue;
      }
      pending->reply = std::move(reply);
      pending->parking.Wake();
    }
    io::Loop& loop = *io::Loop::Current();
    loop.Disarm(*this);
    ArmTimer();
    return true;
  }

  const Config config;
  State state = State::kClosed;
  int fd = -1;
  int handle = -1;
  redisReader* reader = nullptr;
  std::string out;               // commands not yet written
  std::size_t sent = 0;          // bytes of `out` written
  std::deque<Pending*> waiting;  // sent or queued, in order
  std::uint64_t served = 0;      // replies this connection delivered
};

Pool::LoopClient* Pool::CurrentLoopClient() {
  if (!io::CanPark()) return nullptr;
  return &io::Loop::Current()->Local<LoopClient>(
      token_, [this] { return std::make_unique<LoopClient>(config_); });
}

// A leased context; goes back to the pool (or is discarded when broken) at scope end.
class Pool::Lease {
 public:
  Lease(Pool* pool, redisContext* context, bool reused)
      : pool_(pool), context_(context), reused_(reused) {}
  Lease(Lease&& other) noexcept
      : pool_(other.pool_),
        context_(std::exchange(other.context_, nullptr)),
        reused_(other.reused_),
        broken_(other.broken_) {}
  Lease& operator=(Lease&&) = delete;
  Lease(const Lease&) = delete;
  ~Lease() {
    if (context_ != nullptr) pool_->Release(context_, broken_);
  }
  [[nodiscard]] redisContext* get() const { return context_; }
  // Whether the context served earlier commands (it may have gone stale since).
  [[nodiscard]] bool reused() const { return reused_; }
  void MarkBroken() { broken_ = true; }

 private:
  Pool* pool_;
  redisContext* context_;
  bool reused_;
  bool broken_ = false;
};

Pool::Pool(Config config) : config_(std::move(config)) {}

Pool::~Pool() {
  std::lock_guard guard(lock_);
  for (redisContext* c : idle_) redisFree(c);
  idle_.clear();
}

fw::Result<redisContext*> Pool::Connect() const {
  redisContext* c = redisConnectWithTimeout(config_.host.c_str(), config_.port,
                                            ToTimeval(config_.connect_timeout_ms));
  if (c == nullptr) return fw::Fail(RedisError("cannot allocate a context"));
  std::unique_ptr<redisContext, void (*)(redisContext*)> owned(c, redisFree);
  if (c->err != 0) return fw::Fail(RedisError(std::string("connect failed: ") + c->errstr));
  if (redisSetTimeout(c, ToTimeval(config_.command_timeout_ms)) != REDIS_OK) {
    return fw::Fail(RedisError("cannot set the command timeout"));
  }
  auto setup = [&](const std::vector<std::string>& words) -> fw::Status {
    ReplyPtr reply = Command(c, words);
    if (!reply) return fw::Fail(RedisError(std::string(words[0]) + " failed: " + c->errstr));
    if (reply->type == REDIS_REPLY_ERROR) {
      return fw::Fail(RedisError(words[0] + " refused: " + std::string(reply->str, reply->len)));
    }
    return fw::Ok();
  };
  if (!config_.password.empty()) FW_TRY(setup({"AUTH", config_.password}));
  if (config_.db != 0) FW_TRY(setup({"SELECT", std::to_string(config_.db)}));
  return owned.release();
}

fw::Result<Pool::Lease> Pool::Acquire() {
  {
    std::unique_lock guard(lock_);
    auto available = [&] { return !idle_.empty() || open_ < config_.pool_size; };
    if (!returned_.wait_for(guard, std::chrono::milliseconds(config_.connect_timeout_ms),
                            available)) {
      return fw::Fail(RedisError("no connection available in the pool"));
    }
    if (!idle_.empty()) {
      redisContext* c = idle_.back();
      idle_.pop_back();
      return Lease(this, c, true);
    }
    ++open_;  // reserve a slot; connect outside the lock
  }
  auto connected = Connect();
  if (!connected) {
    std::lock_guard guard(lock_);
    --open_;
    returned_.notify_one();
    return fw::Fail(connected.error());
  }
  return Lease(this, *connected, false);
}

void Pool::DropIdle() {
  std::lock_guard guard(lock_);
  for (redisContext* c : idle_) redisFree(c);
  open_ -= static_cast<int>(idle_.size());
  idle_.clear();
  returned_.notify_all();
}

void Pool::Release(redisContext* context, bool broken) {
  std::lock_guard guard(lock_);
  if (broken || context->err != 0) {
    redisFree(context);
    --open_;
  } else {
    idle_.push_back(context);
  }
  returned_.notify_one();
}

template <class T, class Read>
fw::Result<T> Pool::Run(const std::vector<std::string>& words, Read read) {
  if (LoopClient* client = CurrentLoopClient()) {
    for (int attempt = 0;; ++attempt) {
      bool stale = false;
      auto reply = client->Command(words, stale);
      if (!reply) {
        // As below: a connection that had served before and ended under the command (Redis
        // restarted, its idle timeout) gets the command once more on a fresh connection.
        if (stale && attempt == 0) continue;
        return fw::Fail(RedisError(words[0] + " failed: " + reply.error()));
      }
      if ((*reply)->type == REDIS_REPLY_ERROR) {
        return fw::Fail(
            RedisError(words[0] + " refused: " + std::string((*reply)->str, (*reply)->len)));
      }
      return read(**reply);
    }
  }
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire();
    if (!lease) return fw::Fail(lease.error());
    redisContext* c = lease->get();
    ReplyPtr reply = Command(c, words);
    const int error_number = errno;
    if (!reply) {
      lease->MarkBroken();
      // A pooled context whose connection was closed under it (Redis restarted, idle timeout)
      // fails at once on first use. The other idle contexts are as old as this one, so they are
      // all dropped and the command is sent once more on a fresh connection. The server closed
      // that connection before the command reached it, so it did not run; at worst (the close
      // raced the write) a counter of the rate limiter counts one hit twice. A command that timed
      // out is not sent again: the server is slow, not gone, and a second wait would double it.
      const bool timed_out =
          c->err == REDIS_ERR_IO && (error_number == EAGAIN || error_number == EWOULDBLOCK);
      const bool stale =
          lease->reused() && !timed_out && (c->err == REDIS_ERR_IO || c->err == REDIS_ERR_EOF);
      if (stale && attempt == 0) {
        DropIdle();
        continue;
      }
      return fw::Fail(RedisError(words[0] + " failed: " + c->errstr));
    }
    if (reply->type == REDIS_REPLY_ERROR) {
      return fw::Fail(RedisError(words[0] + " refused: " + std::string(reply->str, reply->len)));
    }
    return read(*reply);
  }
}

fw::Result<bool> Pool::Exists(const std::string& key) {
  return Run<bool>({"EXISTS", key}, [](const redisReply& reply) -> fw::Result<bool> {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("EXISTS: unexpected reply"));
    return reply.integer > 0;
  });
}

fw::Status Pool::SetEx(const std::string& key, std::int64_t seconds, const std::string& value) {
  return Run<void>({"SETEX", key, std::to_string(seconds), value},
                   [](const redisReply& reply) -> fw::Status {
                     if (reply.type != REDIS_REPLY_STATUS) {
                       return fw::Fail(RedisError("SETEX: unexpected reply"));
                     }
                     return fw::Ok();
                   });
}

fw::Result<std::int64_t> Pool::IncrWithExpiry(const std::string& key, std::int64_t seconds) {
  static constexpr const char* kScript =
      "local n = redis.call('INCR', KEYS[1]) "
      "if n == 1 then redis.call('EXPIRE', KEYS[1], ARGV[1]) end "
      "return n";
  return Run<std::int64_t>({"EVAL", kScript, "1", key, std::to_string(seconds)},
                           [](const redisReply& reply) -> fw::Result<std::int64_t> {
                             if (reply.type != REDIS_REPLY_INTEGER) {
                               return fw::Fail(RedisError("EVAL INCR: unexpected reply"));
                             }
                             return static_cast<std::int64_t>(reply.integer);
                           });
}

fw::Result<std::int64_t> Pool::EvalInt(const std::string& script,
                                       const std::vector<std::string>& keys,
                                       const std::vector<std::string>& args) {
  std::vector<std::string> words = {"EVAL", script, std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  return Run<std::int64_t>(words, [](const redisReply& reply) -> fw::Result<std::int64_t> {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("EVAL: unexpected reply"));
    return static_cast<std::int64_t>(reply.integer);
  });
}

fw::Result<std::vector<std::int64_t>> Pool::EvalInts(const std::string& script,
                                                     const std::vector<std::string>& keys,
                                                     const std::vector<std::string>& args) {
  std::vector<std::string> words = {"EVAL", script, std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  using Ints = std::vector<std::int64_t>;
  return Run<Ints>(words, [](const redisReply& reply) -> fw::Result<Ints> {
    if (reply.type != REDIS_REPLY_ARRAY) return fw::Fail(RedisError("EVAL: unexpected reply"));
    Ints out;
    out.reserve(reply.elements);
    for (std::size_t i = 0; i < reply.elements; ++i) {
      const redisReply* element = reply.element[i];
      if (element->type == REDIS_REPLY_NIL) {
        out.push_back(0);
      } else if (element->type == REDIS_REPLY_INTEGER) {
        out.push_back(static_cast<std::int64_t>(element->integer));
      } else {
        return fw::Fail(RedisError("EVAL: unexpected reply"));
      }
    }
    return out;
  });
}

fw::Result<std::int64_t> Pool::GetInt(const std::string& key) {
  return Run<std::int64_t>({"GET", key}, [](const redisReply& reply) -> fw::Result<std::int64_t> {
    if (reply.type == REDIS_REPLY_NIL) return std::int64_t{0};
    if (reply.type != REDIS_REPLY_STRING) return fw::Fail(RedisError("GET: unexpected reply"));
    std::int64_t value = 0;
    const char* end = reply.str + reply.len;
    auto [ptr, ec] = std::from_chars(reply.str, end, value);
    if (ec != std::errc() || ptr != end) return fw::Fail(RedisError("GET: not a number"));
    return value;
  });
}

fw::Status Pool::Del(const std::string& key) {
  return Run<void>({"DEL", key}, [](const redisReply& reply) -> fw::Status {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("DEL: unexpected reply"));
    return fw::Ok();
  });
}

fw::Status Pool::Ping() {
  return Run<void>({"PING"}, [](const redisReply& reply) -> fw::Status {
    if (reply.type != REDIS_REPLY_STATUS) return fw::Fail(RedisError("PING: unexpected reply"));
    return fw::Ok();
  });
}

}  // namespace fw::redis
