// Connection pool and statement execution on MariaDB Connector/C.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "framework/core/error.h"
#include "framework/db/result.h"
#include "framework/db/value.h"
#include "framework/io/loop_local.h"
#include "framework/io/pool.h"

struct st_mysql;

namespace fw::db {

class ColumnLimits;

enum class CausalReads { kOff, kSignedIn, kAll };

// The moment by which a call must be done with the database (every wait of it, for a connection,
// for the server, to connect, ends then at the latest); kNoDeadline: only the per-wait bounds.
using Deadline = std::chrono::steady_clock::time_point;
inline constexpr Deadline kNoDeadline = Deadline::max();

struct Config {
  std::string host = "127.0.0.1";
  int port = 3306;
  std::string user;
  std::string password;
  std::string database;
  // Connections of the threads that are not event loops (start-up, the readiness probe, tools,
  // tests) at most.
  int pool_size = 64;  // database.default.poolSize (framework/db/settings.cpp)
  // Connections of each event loop at most (0: pool_size). Each loop has its own, used only by
  // its fibers.
  int loop_pool_size = 0;
  // How long a fiber waits for a connection of its loop when all are in use; then the
  // statement fails with an overloaded error (HTTP 503).
  int acquire_timeout_ms = 5000;
  int connect_timeout_s = 5;
  // Seconds a reply may take before the connection is given up.
  int read_timeout_s = 30;
  int write_timeout_s = 30;
  // Bound of each wait for the server (sending a statement, its answer, each batch of rows),
  // in milliseconds; 0: only read_timeout_s / write_timeout_s. A server that stops answering
  // fails the statement within it; the connection is then closed.
  int wait_timeout_ms = 5000;
  // Server-side limit of one statement's run time in seconds (0: none): MariaDB's
  // max_statement_time, MySQL's max_execution_time (SELECT only), set on every new session.
  int max_statement_time_s = 5;
  // A pooled connection idle for less than this many milliseconds is reused without checking
  // that the server still holds it (0: always check).
  int idle_check_ms = 1000;
  // Prepared statements kept per connection; the least recently used one is closed beyond it.
  std::size_t statement_cache = 512;
  // Times a unit of work is run again, from its start, after the server rolled it back for a
  // deadlock or a lost certification (1213) or refused it a lock in time (1205); 0: never.
  int transaction_retries = 3;
  // Reads that wait until the node has applied every write the cluster committed before them
  // (MariaDB Galera's wsrep_sync_wait = 1: reads, and the start of a transaction), so that a
  // client reading through another node than the one it wrote through sees its write. kOff:
  // none; kSignedIn: the statements made for a signed-in caller (Acquire's `causal`), whose
  // connection's session is switched when it read the other way before; kAll: every session.
  // Outside a Galera cluster the wait is empty; other servers than MariaDB are left alone.
  CausalReads causal_reads = CausalReads::kOff;
};

// What one statement produced, read generically: the rows of a SELECT as values, or the
// affected rows and insert id. For tools and tests; services read into records (Query).
struct ExecResult {
  std::vector<Row> rows;
  std::uint64_t affected = 0;
  std::int64_t insert_id = 0;
};

// One server connection and the statements prepared on it (defined in database.cpp).
struct Connection;

// The connections of one group (the group `default`). Thread-safe. Every connection runs in
// Connector/C's non-blocking mode, so a statement sent from a fiber of an event loop parks the
// fiber, not the thread, while the server works; from a plain thread the same calls poll.
// Each event loop has connections of its own (at most loop_pool_size, created lazily on that
// loop and used only by its fibers, without a lock); plain threads share a pool of pool_size
// under a mutex. Acquire waits when all are busy: a fiber up to acquire_timeout_ms, a thread up
// to the connect timeout. Each connection keeps the statements it prepared (at most
// statement_cache, the least recently used closed first), keyed by their text, so a statement the
// services run again is only executed, not prepared anew; values, LIMIT and OFFSET included are
// always bound, so the number of distinct texts stays small. A connection whose statement failed
// with a connection-level error is discarded and replaced on next use, so the pool recovers after
// the server restarts or drops connections.
class Database {
 public:
  // RAII hold on one pooled connection (framework/io/pool.h): back to its pool at scope end,
  // or closed there when marked broken.
  class Lease : public io::Lease<Connection> {
   public:
    Lease() = default;
    explicit Lease(io::Lease<Connection>&& held) : io::Lease<Connection>(std::move(held)) {}
    // The connection with its cache of prepared statements.
    [[nodiscard]] Connection* connection() const { return get(); }
    // Whether the server said, in its answer to the last statement, that the session is inside
    // a transaction (the status flags every answer carries: no round trip).
    [[nodiscard]] bool InTransaction() const;
    // Every wait of the statements run on it from now on ends by `deadline` at the latest (a
    // statement sent when it has passed fails at once, the connection unused).
    void Bound(Deadline deadline);
  };

  explicit Database(Config config);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  [[nodiscard]] const Config& config() const { return config_; }

  // One round trip on a pooled connection.
  Status Ping();
  // A pooled connection; `causal`: its reads are to wait for the cluster's earlier writes (with
  // causal_reads kSignedIn; the other settings decide by themselves). The wait for it (and for a
  // new connection to open) ends by `deadline` at the latest; the lease is bound to it.
  Result<Lease> Acquire(bool causal = false, Deadline deadline = kNoDeadline);

  // A prepared statement with bound arguments on a connection leased for it; each result row
  // is handed to `on_row` (which may be empty) in the statement's fetch buffers. A statement
  // that fails before the server ran it (the prepare step) because the pooled connection was
  // dead is tried once more on a new connection.
  Result<Outcome> Run(const std::string& sql, std::span<const Value> args, RowHandler on_row = {},
                      bool causal = false, Deadline deadline = kNoDeadline);
  // The same on a connection already held (a unit of work); a connection-level failure marks
  // the lease broken.
  Result<Outcome> RunOn(Lease& lease, const std::string& sql, std::span<const Value> args,
                        RowHandler on_row = {});
  // Run, with the rows collected as values.
  Result<ExecResult> Execute(const std::string& sql, const std::vector<Value>& args = {},
                             bool causal = false, Deadline deadline = kNoDeadline);
  Result<ExecResult> ExecuteOn(Lease& lease, const std::string& sql,
                               const std::vector<Value>& args = {});
  // A statement without parameters sent as text (transaction control).
  Status ExecuteText(Lease& lease, const std::string& sql);

  // Statements sent through this Database since it was built.
  [[nodiscard]] std::uint64_t statement_count() const;

  // What the columns of its tables can hold (ColumnLimits::Load), checked by every Insert and
  // Update of the access layer. Set once at start-up, before the first request; null: nothing
  // is checked.
  void SetColumnLimits(std::shared_ptr<const ColumnLimits> limits) { limits_ = std::move(limits); }
  [[nodiscard]] const ColumnLimits* column_limits() const { return limits_.get(); }

  // Waits for a connection because all were in use, since this Database was built: how many
  // began, the time they took together, and how many gave up (for /metrics).
  struct WaitFigures {
    std::uint64_t waits = 0;
    double seconds = 0;
    std::uint64_t timeouts = 0;
  };
  [[nodiscard]] WaitFigures wait_figures() const;
  struct Waits;

  struct LoopConnections;

 private:
  using RowNames = std::shared_ptr<const std::vector<std::string>>;
  // Run / RunOn; `names`, when given, receives the result's column names (generic rows).
  Result<Outcome> RunLeased(const std::string& sql, std::span<const Value> args, RowHandler on_row,
                            RowNames* names, bool causal, Deadline deadline);
  Result<Outcome> RunHeld(Lease& lease, const std::string& sql, std::span<const Value> args,
                          RowHandler on_row, RowNames* names);
  Result<Lease> Take(bool causal, Deadline deadline);
  void Count(const Lease& lease);

  Config config_;
  std::unique_ptr<io::ThreadPool<Connection>> threads_;
  std::atomic<std::uint64_t> thread_statements_{0};
  // The statements of each loop's connections, counted by that loop alone.
  struct LoopCounts {
    std::mutex mutex;
    std::vector<std::shared_ptr<const std::atomic<std::uint64_t>>> counts;
  };
  std::unique_ptr<LoopCounts> loop_counts_ = std::make_unique<LoopCounts>();
  std::unique_ptr<io::LoopLocal<LoopConnections>> loops_;
  std::shared_ptr<const ColumnLimits> limits_;
  // The waits of every pool of this Database (shared with the loops' pools, which may outlive it).
  std::shared_ptr<Waits> waits_;
};

}  // namespace fw::db
