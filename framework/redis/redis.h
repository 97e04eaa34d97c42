// Redis connections (hiredis) for one group, and the commands the server sends.
//
// Where a command goes depends on the thread that sends it:
//  - on an event loop, the loop's one pipelined connection, shared by all its fibers
//    (loop_client.h): a fiber parks until its reply;
//  - on a plain thread (start-up, the readiness probe, tools, tests), a blocking context leased
//    from a pool for the command's duration (thread_client.h).
// A reply that does not come within the command timeout fails the command, and the connection is
// not used again (a late reply could not be told from the next one's). A reused connection that
// turns out to have been closed meanwhile gets the command once more on a fresh one, so the first
// command after a Redis restart does not fail needlessly.
//
// With Sentinels configured, the server is not a fixed address but the primary they name for
// `master_name` (sentinel.h): every new connection first asks them and checks with ROLE that the
// server it reached is the primary; each loop and the plain threads' pool keep their own view,
// so no lock is shared between loops. A command that could not run on the primary (refused or
// timed out before it went out, ROLE named a replica, or READONLY) is tried again on the primary
// they name then, for as long as its first connect + command time lasts (pool.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/core/error.h"

namespace fw::io {
template <class T>
class LoopLocal;
}

namespace fw::redis {

class Channel;
class LoopClient;
class Primaries;
class ThreadClient;

// A server's address; "host:port" in the configuration.
struct Endpoint {
  std::string host;
  int port = 0;
  friend bool operator==(const Endpoint&, const Endpoint&) = default;
};

// "host:port" (or "host", then `default_port`); an IPv6 host in brackets: "[::1]:26379".
std::optional<Endpoint> ParseEndpoint(const std::string& text, int default_port);
// The text of an endpoint: "host:port", an IPv6 host in brackets.
std::string Describe(const Endpoint& at);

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

 private:
  // Runs one command given as argument words (pool.cpp).
  template <class T, class Read>
  fw::Result<T> Run(const std::vector<std::string>& words, Read read);
  // This loop's connection, or the plain threads' pool.
  Channel& CurrentChannel();

  const Config config_;
  std::shared_ptr<Primaries> primaries_;  // shared with the loops' clients, which may outlive it
  std::unique_ptr<ThreadClient> threads_;
  std::unique_ptr<io::LoopLocal<LoopClient>> loops_;
};

}  // namespace fw::redis
