#include "framework/redis/redis.h"

#include <hiredis/hiredis.h>
#include <sys/time.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <memory>
#include <utility>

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
