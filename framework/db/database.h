// Connection pool and statement execution on MariaDB Connector/C.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "framework/core/error.h"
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
  int read_timeout_s = 30;
  int write_timeout_s = 30;
};

// What one statement produced: the rows of a SELECT, or the affected rows and insert id.
// Affected rows count changed rows (an UPDATE writing the values already there counts 0).
struct ExecResult {
  std::vector<Row> rows;
  std::uint64_t affected = 0;
  std::int64_t insert_id = 0;
};

// One server connection and the statements prepared on it (defined in database.cpp).
struct Connection;

// A pool of connections for one group (the group `default`). Thread-safe. Connections are
// created lazily up to pool_size; Acquire waits (bounded by the connect timeout) when all are
// busy. Each connection keeps the statements it prepared, keyed by their text, so a statement
// the services run again is only executed, not prepared anew. A connection whose statement failed
// with a connection-level error is discarded and replaced on next use, so the pool recovers after
// the server restarts or drops connections.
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

  // A prepared statement with bound arguments on a connection leased for it. A statement that
  // fails before the server ran it (the prepare step) because the pooled connection was dead is
  // tried once more on a new connection.
  Result<ExecResult> Execute(const std::string& sql, const std::vector<Value>& args = {});
  // The same on a connection already held (a unit of work); a connection-level failure marks
  // the lease broken.
  Result<ExecResult> ExecuteOn(Lease& lease, const std::string& sql,
                               const std::vector<Value>& args = {});
  // A statement without parameters sent as text (transaction control).
  Status ExecuteText(Lease& lease, const std::string& sql);

  // Statements sent through this Database since it was built.
  [[nodiscard]] std::uint64_t statement_count() const { return statements_.load(); }

 private:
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
