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
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/error.h"

struct redisContext;

namespace fw::redis {

struct Config {
  std::string host = "127.0.0.1";
  int port = 6379;
  std::string password;  // AUTH when not empty
  int db = 0;            // SELECT when not 0
  int pool_size = 16;
  // Kept short: a Redis that does not answer (a black hole rather than a refused connection)
  // must fail a request quickly, not hold a worker. A command may wait up to three of these:
  // for a free context, for a connection, for the reply.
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
  // GET key read as a whole number; 0 when the key is absent.
  fw::Result<std::int64_t> GetInt(const std::string& key);
  // DEL key.
  fw::Status Del(const std::string& key);
  // PING: one round trip on a pooled context.
  fw::Status Ping();

  [[nodiscard]] const Config& config() const { return config_; }

  struct LoopClient;

 private:
  class Lease;

  fw::Result<Lease> Acquire();
  fw::Result<redisContext*> Connect() const;
  void Release(redisContext* context, bool broken);
  void DropIdle();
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
};

}  // namespace fw::redis
