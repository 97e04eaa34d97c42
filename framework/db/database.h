// Connection pool and statement execution on MariaDB Connector/C.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <span>

#include "framework/core/error.h"
#include "framework/db/result.h"
#include "framework/db/value.h"

struct st_mysql;

namespace fw::db {

struct Config {
  std::string host = "127.0.0.1";
  int port = 3306;
  std::string user;
  std::string password;
  std::string database;
  int pool_size = 16;
  int connect_timeout_s = 5;
  // Seconds a reply may take before the connection is given up.
  int read_timeout_s = 30;
  int write_timeout_s = 30;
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

// A pool of connections for one group (the group `default`). Thread-safe. Connections are
// created lazily up to pool_size; Acquire waits (bounded by the connect timeout) when all are
// busy. Each connection keeps the statements it prepared (at most statement_cache, the least
// recently used closed first), keyed by their text, so a statement the services run again is
// only executed, not prepared anew; values, LIMIT and OFFSET included are always bound, so the
// number of distinct texts stays small. A connection whose statement failed with a
// connection-level error is discarded and replaced on next use, so the pool recovers after the
// server restarts or drops connections.
class Database {
 public:
  // RAII hold on one pooled connection; returns it to the pool (or closes it when broken).
  class Lease {
   public:
    Lease() = default;
    Lease(Lease&& other) noexcept;
    Lease& operator=(Lease&& other) noexcept;
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease();

    [[nodiscard]] st_mysql* get() const;
    // The connection with its cache of prepared statements.
    [[nodiscard]] Connection* connection() const { return conn_; }
    [[nodiscard]] Database* database() const { return db_; }
    explicit operator bool() const { return conn_ != nullptr; }
    // The connection is not to be reused: it is closed instead of returned.
    void MarkBroken() { broken_ = true; }
    // Whether the server said, in its answer to the last statement, that the session is inside
    // a transaction (the status flags every answer carries: no round trip).
    [[nodiscard]] bool InTransaction() const;
    // Hands the connection back now.
    void Release();

   private:
    friend class Database;
    Lease(Database* db, Connection* conn, bool fresh) : db_(db), conn_(conn), fresh_(fresh) {}
    Database* db_ = nullptr;
    Connection* conn_ = nullptr;
    bool broken_ = false;
    bool fresh_ = false;  // opened for this lease, not taken from the idle list
  };

  explicit Database(Config config);
  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  [[nodiscard]] const Config& config() const { return config_; }

  // One round trip on a pooled connection.
  Status Ping();
  Result<Lease> Acquire();

  // A prepared statement with bound arguments on a connection leased for it; each result row
  // is handed to `on_row` (which may be empty) in the statement's fetch buffers. A statement
  // that fails before the server ran it (the prepare step) because the pooled connection was
  // dead is tried once more on a new connection.
  Result<Outcome> Run(const std::string& sql, std::span<const Value> args, RowHandler on_row = {});
  // The same on a connection already held (a unit of work); a connection-level failure marks
  // the lease broken.
  Result<Outcome> RunOn(Lease& lease, const std::string& sql, std::span<const Value> args,
                        RowHandler on_row = {});
  // Run, with the rows collected as values.
  Result<ExecResult> Execute(const std::string& sql, const std::vector<Value>& args = {});
  Result<ExecResult> ExecuteOn(Lease& lease, const std::string& sql,
                               const std::vector<Value>& args = {});
  // A statement without parameters sent as text (transaction control).
  Status ExecuteText(Lease& lease, const std::string& sql);

  // Statements sent through this Database since it was built.
  [[nodiscard]] std::uint64_t statement_count() const { return statements_.load(); }

 private:
  using RowNames = std::shared_ptr<const std::vector<std::string>>;
  // Run / RunOn; `names`, when given, receives the result's column names (generic rows).
  Result<Outcome> RunLeased(const std::string& sql, std::span<const Value> args, RowHandler on_row,
                            RowNames* names);
  Result<Outcome> RunHeld(Lease& lease, const std::string& sql, std::span<const Value> args,
                          RowHandler on_row, RowNames* names);
  Result<Connection*> Connect();
  void Return(Connection* conn, bool broken);
  // Closes every idle connection (after one of them turned out dead).
  void DropIdle();

  Config config_;
  std::mutex mutex_;
  std::condition_variable available_;
  std::vector<Connection*> idle_;
  int open_ = 0;  // connections that exist: idle or leased
  std::atomic<std::uint64_t> statements_{0};
};

}  // namespace fw::db
