// The commands of the client, each run by one loop written once for both channels.
#include "framework/redis/redis.h"

#include <algorithm>
#include <charconv>

#include "framework/io/loop_local.h"
#include "framework/io/pool.h"
#include "framework/io/wait.h"
#include "framework/redis/loop_client.h"
#include "framework/redis/thread_client.h"

namespace fw::redis {

namespace {

// EVAL script, the number of keys, the keys, the arguments.
Words EvalWords(const std::string& script, const std::vector<std::string>& keys,
                const std::vector<std::string>& args) {
  // Redis splits the words by the count: keys {a, b} and args {x} give EVAL script 2 a b x, so a
  // and b become KEYS and x becomes ARGV.
  Words words = {"EVAL", script, std::to_string(keys.size())};
  words.insert(words.end(), keys.begin(), keys.end());
  words.insert(words.end(), args.begin(), args.end());
  return words;
}

}  // namespace

// Both channels share primaries_. The factory that makes each loop's LoopClient captures `this`,
// so the pool must stay at its address for as long as a loop may call it.
Pool::Pool(Config config)
    : config_(std::move(config)),
      primaries_(std::make_shared<Primaries>()),
      threads_(std::make_unique<ThreadClient>(config_, primaries_)),
      loops_(std::make_unique<io::LoopLocal<LoopClient>>(
          [this] { return std::make_unique<LoopClient>(config_, primaries_); })) {}

std::uint64_t Pool::primary_changes() const {
  return primaries_->changes();
}

Pool::~Pool() = default;

Channel& Pool::CurrentChannel() {
  if (io::CanPark()) return *loops_->Current();
  return *threads_;
}

// Runs one command; the reply is handed to `read`, which turns it into the caller's value or an
// error. A reused connection found closed gets the command once more (io::OnceMoreIfStale);
// with Sentinels, a command that did not run on the primary (no connection took it, or the
// server reached was a replica) is tried again, on the primary the Sentinels name then, for as
// long as its first connect + command time lasts, pausing while they still name the one that
// failed. A command that went out and got no reply is not sent again: it may have run.
template <class T, class Read>
fw::Result<T> Pool::Run(const Words& words, Read read) {
  const bool failover = !config_.sentinels.empty();
  // One deadline for all tries: with 200 ms to connect and 500 ms for the command, the first send,
  // the pauses and the retries share 700 ms, and each try gets what is left.
  const auto give_up =
      Clock::now() + milliseconds(config_.connect_timeout_ms + config_.command_timeout_ms);
  Channel& channel = CurrentChannel();
  for (;;) {
    auto sent = io::OnceMoreIfStale([&](bool& stale) {
      auto reply = channel.Send(words, give_up);
      stale = !reply && reply.error().stale;
      return reply;
    });
    if (sent) {
      const redisReply& reply = **sent;
      // The server answered, so this is final and not retried. With Sentinels, a replica's
      // READONLY does not get here: the channel has already turned it into kNotPrimary.
      if (reply.type == REDIS_REPLY_ERROR) {
        return fw::Fail(RedisError(words[0] + " refused: " + std::string(Text(reply))));
      }
      return read(reply);
    }
    const Failed& failed = sent.error();
    const bool not_run =
        failed.failure == Failure::kUnsent || failed.failure == Failure::kNotPrimary;
    if (failover && not_run) {
      const auto at = channel.RetryAt();
      // With 700 ms in all, a retry allowed at 650 ms is slept for and made; one allowed at 720 ms
      // could not finish in time, so the command fails now with its last error.
      if (at < give_up) {
        io::SleepFor(std::max(at - Clock::now(), Clock::duration::zero()));
        continue;
      }
    }
    return fw::Fail(RedisError(words[0] + " failed: " + failed.error));
  }
}

fw::Result<bool> Pool::Exists(const std::string& key) {
  return Run<bool>({"EXISTS", key}, [](const redisReply& reply) -> fw::Result<bool> {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("EXISTS: unexpected reply"));
    return reply.integer > 0;
  });
}

// One command sets value and expiry together, so the new value is not left without an expiry if a
// second command fails. Redis refuses a `seconds` of zero or less, which comes back as an error.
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
  // Redis runs a script as one step, so no other client sees the counter before its expiry is set.
  // Only the increment that creates the key sets it: with 60 seconds, a first call answers 1, a
  // second call 50 seconds later answers 2 and leaves 10 seconds to run, and after those the count
  // starts again at 1.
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
  // Redis hands a Lua number back as an integer without its fraction (3.7 gives 3); a script that
  // returns a string or nil fails here.
  return Run<std::int64_t>(EvalWords(script, keys, args),
                           [](const redisReply& reply) -> fw::Result<std::int64_t> {
                             if (reply.type != REDIS_REPLY_INTEGER)
                               return fw::Fail(RedisError("EVAL: unexpected reply"));
                             return static_cast<std::int64_t>(reply.integer);
                           });
}

fw::Result<std::vector<std::int64_t>> Pool::EvalInts(const std::string& script,
                                                     const std::vector<std::string>& keys,
                                                     const std::vector<std::string>& args) {
  using Ints = std::vector<std::int64_t>;
  return Run<Ints>(EvalWords(script, keys, args), [](const redisReply& reply) -> fw::Result<Ints> {
    if (reply.type != REDIS_REPLY_ARRAY) return fw::Fail(RedisError("EVAL: unexpected reply"));
    Ints out;
    out.reserve(reply.elements);
    for (std::size_t i = 0; i < reply.elements; ++i) {
      const redisReply* element = reply.element[i];
      // A nil keeps its place as 0, so later values do not shift: a reply of 5, nil, 7 gives {5,
      // 0, 7}. Any other type fails the whole call.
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

fw::Result<std::vector<std::optional<std::string>>> Pool::MGet(
    const std::vector<std::string>& keys) {
  std::vector<std::string> words = {"MGET"};
  words.insert(words.end(), keys.begin(), keys.end());
  using Values = std::vector<std::optional<std::string>>;
  return Run<Values>(words, [n = keys.size()](const redisReply& reply) -> fw::Result<Values> {
    if (reply.type != REDIS_REPLY_ARRAY || reply.elements != n) {
      return fw::Fail(RedisError("MGET: unexpected reply"));
    }
    Values values(n);
    for (std::size_t i = 0; i < n; ++i) {
      const redisReply* item = reply.element[i];
      // A missing key stays nullopt, and so does one that holds another type, for which Redis also
      // answers nil. The length is passed so that zero bytes inside a value survive.
      if (item != nullptr && item->type == REDIS_REPLY_STRING) {
        values[i] = std::string(item->str, item->len);
      }
    }
    return values;
  });
}

fw::Result<std::int64_t> Pool::GetInt(const std::string& key) {
  return Run<std::int64_t>({"GET", key}, [](const redisReply& reply) -> fw::Result<std::int64_t> {
    if (reply.type == REDIS_REPLY_NIL) return std::int64_t{0};
    if (reply.type != REDIS_REPLY_STRING) return fw::Fail(RedisError("GET: unexpected reply"));
    std::int64_t value = 0;
    const char* end = reply.str + reply.len;
    auto [ptr, ec] = std::from_chars(reply.str, end, value);
    // "42" gives 42; "42x" stops before the end, and an empty text or a number beyond 64 bits sets
    // `ec`, so these fail, while a missing key has already been read as 0.
    if (ec != std::errc() || ptr != end) return fw::Fail(RedisError("GET: not a number"));
    return value;
  });
}

// The reply is the number of keys removed; 0, for a key that was not there, is success too.
fw::Status Pool::Del(const std::string& key) {
  return Run<void>({"DEL", key}, [](const redisReply& reply) -> fw::Status {
    if (reply.type != REDIS_REPLY_INTEGER) return fw::Fail(RedisError("DEL: unexpected reply"));
    return fw::Ok();
  });
}

// Takes the same path as the other commands, so success means that a connection was made, its
// set-up accepted and a reply received in time.
fw::Status Pool::Ping() {
  return Run<void>({"PING"}, [](const redisReply& reply) -> fw::Status {
    if (reply.type != REDIS_REPLY_STATUS) return fw::Fail(RedisError("PING: unexpected reply"));
    return fw::Ok();
  });
}

}  // namespace fw::redis
