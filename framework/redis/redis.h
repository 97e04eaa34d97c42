// Redis connections (hiredis) for one group.
//
// On an event loop, each loop keeps one connection of its own that all its fibers share: a
// command is queued on it and the fiber parks until its reply arrives (replies come in the
// order of the commands); the commands of one turn of the loop go out in one write. A command
// that gets no reply within the command timeout fails, and with it every command still waiting
// on that connection, which is then closed (a late reply could not be told from the next
// one's); the next command connects afresh.
//
// On plain threads (start-up, the readiness probe, tools, tests), a hiredis context must not
// be used by two threads at once, so every command leases a blocking context from a pool for
// its duration. Contexts are connected lazily up to `pool_size`; a caller that
// finds all of them busy waits for one to come back (bounded by the connect timeout). A context
// that reports an error (connection refused, lost, timed out, protocol error) is thrown away
// instead of being returned (a context whose command timed out may still receive that
// command's late reply, which would be read as the answer to the next one), and the next
// command connects a fresh one: after Redis comes back,
// service resumes without a restart of the process. When a pooled context turns out to be
// stale (its connection was closed while it sat idle), every idle context is dropped and the
// command is sent once more on a new connection, so the first command after a Redis restart
// does not fail needlessly.
//
// With Sentinels configured, the server is not a fixed address but the primary that the
// Sentinels name for `master_name`: every new connection first asks them (in turn, starting
// with the one that answered last; on a loop a small non-blocking exchange that parks the
// fiber) and then checks with ROLE that the server it reached is the primary. Each loop keeps
// the address it found for itself (and the plain threads' pool one of its own), so no lock is
// shared between loops. A connection failure of any kind makes the next connection ask the
// Sentinels again; a command that could not run on the primary (the connection was refused or
// timed out before it went out, ROLE named a replica, or the server answered READONLY because
// it had been turned into one) is tried again, on the primary the Sentinels name then, for as
// long as its first connect + command time lasts, with a pause of 50 ms between tries while the
// Sentinels still name the server that failed. A command that went out and got no reply is
// not sent again (it may have run), except once on a reused connection that turned out closed.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/core/error.h"

struct redisContext;

namespace fw::redis {

// A server's address; "host:port" in the configuration.
struct Endpoint {
  std::string host;
  int port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// "host:port" (or "host", then `default_port`); an IPv6 host in brackets: "[::1]:26379".
std::optional<Endpoint> ParseEndpoint(const std::string& text, int default_port);

struct Config {
  // The server, when no Sentinels are configured.
  std::string host = "127.0.0.1";
  int port = 6379;
  // Sentinels that watch the primary named `master_name` (and its replicas); when not empty,
  // `host` and `port` are not used.
  std::vector<Endpoint> sentinels;
  std::string master_name;
  std::string sentinel_password;  // AUTH to the Sentinels when not empty
  std::string password;           // AUTH when not empty
  int db = 0;                     // SELECT when not 0
  int pool_size = 16;
  // Kept short: a Redis that does not answer (a black hole rather than a refused connection)
  // must fail a request quickly, not hold a worker. A command may wait up to three of these:
  // for a free context, for a connection (asking the Sentinels included), for the reply.
  int connect_timeout_ms = 250;
  int command_timeout_ms = 250;
};

class Pool {
 public:
  explicit Pool(Config config);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  // EXISTS key: true when the key is present.
  fw::Result<bool> Exists(const std::string& key);
  // SETEX key seconds value.
  fw::Status SetEx(const std::string& key, std::int64_t seconds, const std::string& value);
  // INCR key, and on the first increment EXPIRE key seconds, in one script run (atomic on the
  // server): the count of a fixed window that starts with its first hit.
  fw::Result<std::int64_t> IncrWithExpiry(const std::string& key, std::int64_t seconds);
  // EVAL script with its keys and arguments, in one run on the server (atomic there); the
  // script's reply must be an integer.
  fw::Result<std::int64_t> EvalInt(const std::string& script, const std::vector<std::string>& keys,
                                   const std::vector<std::string>& args);
  // The same for a script whose reply is a list of integers (a nil element reads as 0).
  fw::Result<std::vector<std::int64_t>> EvalInts(const std::string& script,
                                                 const std::vector<std::string>& keys,
                                                 const std::vector<std::string>& args);
  // MGET keys: the value of each key, or nothing where a key is absent (or holds no string).
  fw::Result<std::vector<std::optional<std::string>>> MGet(const std::vector<std::string>& keys);
  // GET key read as a whole number; 0 when the key is absent.
  fw::Result<std::int64_t> GetInt(const std::string& key);
  // DEL key.
  fw::Status Del(const std::string& key);
  // PING: one round trip on a pooled context.
  fw::Status Ping();

  [[nodiscard]] const Config& config() const { return config_; }
  // Sentinels configured: how often the primary this pool's connections reach changed since it
  // was built (a failover, however many event loops followed it; for /metrics).
  [[nodiscard]] std::uint64_t primary_changes() const;

  struct LoopClient;
  struct Primaries;  // the primary last met, shared with the loops' connections

 private:
  class Lease;

  fw::Result<Lease> Acquire();
  // A new context; `epoch` is the plain threads' view of the primary it was made for.
  fw::Result<redisContext*> Connect(std::uint64_t& epoch);
  void Release(redisContext* context, bool broken);
  void DropIdle();
  // Sentinels configured: the primary the plain threads' contexts connect to (asked for when
  // none is known), and forgetting it after a failure.
  fw::Result<Endpoint> ThreadsPrimary();
  void ForgetThreadsPrimary();
  // Once a second: when the Sentinels name another primary, the idle contexts go and the busy
  // ones are not kept after their command.
  void RecheckThreadsPrimary();
  // Runs one command given as argument words; the reply is handed to `read`, which turns it into
  // the caller's value or an error.
  template <class T, class Read>
  fw::Result<T> Run(const std::vector<std::string>& words, Read read);

  LoopClient* CurrentLoopClient();

  const Config config_;
  // Identifies this pool to the event loops that keep a connection for it.
  std::shared_ptr<const void> token_ = std::make_shared<int>(0);
  std::mutex lock_;
  std::condition_variable returned_;
  std::vector<redisContext*> idle_;
  int open_ = 0;  // contexts that exist: idle or leased
  // The plain threads' view of the primary (Sentinels configured), under lock_: the address,
  // where to start asking, when they were last asked, and a count of the changes of view, with
  // the one each open context was made for.
  std::optional<Endpoint> threads_primary_;
  std::size_t threads_first_sentinel_ = 0;
  std::chrono::steady_clock::time_point threads_checked_{};
  std::uint64_t threads_epoch_ = 0;
  std::unordered_map<redisContext*, std::uint64_t> epochs_;
  std::shared_ptr<Primaries> primaries_;
};

}  // namespace fw::redis
