#include "framework/db/database.h"

#include <mysql.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "framework/io/wait.h"

namespace fw::db {
namespace {

using Clock = std::chrono::steady_clock;

Error ConnError(MYSQL* conn) {
  return Error::Database(mysql_error(conn), static_cast<int>(mysql_errno(conn)));
}

Error StmtError(MYSQL_STMT* stmt) {
  return Error::Database(mysql_stmt_error(stmt), static_cast<int>(mysql_stmt_errno(stmt)));
}

// An error met while reading rows as they arrive: the driver reports some of them (a statement
// the server stopped, a lost connection) on the connection rather than on the statement.
Error FetchError(MYSQL_STMT* stmt, MYSQL* conn) {
  if (mysql_stmt_errno(stmt) != 0) return StmtError(stmt);
  if (mysql_errno(conn) != 0) return ConnError(conn);
  return Error::Database("reading a result row failed");
}

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

}  // namespace

// One prepared statement with the buffers its executions reuse: parameter bindings, and one
// fetch buffer per result column that rows are read into.
struct Statement {
  // Text buffers keep what they grew to for the next execution, up to this size.
  static constexpr std::size_t kKeptTextCapacity = 16 * 1024;

  Statement(std::string text, MYSQL_STMT* handle) : sql(std::move(text)), stmt(handle) {}

  // Sets up the fetch buffers from the statement's result columns.
  void SetUpColumns() {
    const unsigned int count = mysql_stmt_field_count(stmt.get());
    columns = std::vector<ResultColumn>(count);
    results.assign(count, MYSQL_BIND{});
    names.reset();
    if (count == 0) return;
    std::unique_ptr<MYSQL_RES, ResultFreer> meta(mysql_stmt_result_metadata(stmt.get()));
    MYSQL_FIELD* fields = meta ? mysql_fetch_fields(meta.get()) : nullptr;
    auto list = std::make_shared<std::vector<std::string>>();
    for (unsigned int i = 0; i < count; ++i) {
      ResultColumn& c = columns[i];
      MYSQL_BIND& b = results[i];
      const enum_field_types type = fields ? fields[i].type : MYSQL_TYPE_STRING;
      c.is_unsigned_ = fields && (fields[i].flags & UNSIGNED_FLAG) != 0;
      list->emplace_back(fields ? std::string(fields[i].name, fields[i].name_length)
                                : std::string());
      b.is_null = &c.is_null_;
      b.error = &c.error_;
      b.length = &c.length_;
      switch (type) {
        case MYSQL_TYPE_TINY:
        case MYSQL_TYPE_SHORT:
        case MYSQL_TYPE_INT24:
        case MYSQL_TYPE_LONG:
        case MYSQL_TYPE_LONGLONG:
        case MYSQL_TYPE_YEAR:
          c.kind_ = ResultColumn::Kind::kInteger;
          b.buffer_type = MYSQL_TYPE_LONGLONG;
          b.buffer = &c.integer_;
          b.is_unsigned = c.is_unsigned_ ? 1 : 0;
          break;
        case MYSQL_TYPE_FLOAT:
        case MYSQL_TYPE_DOUBLE:
          c.kind_ = ResultColumn::Kind::kDouble;
          b.buffer_type = MYSQL_TYPE_DOUBLE;
          b.buffer = &c.real_;
          break;
        default:
          // DECIMAL, texts, blobs, and DATETIME/DATE/TIME, which the driver renders as
          // "YYYY-MM-DD HH:MM:SS" into a string buffer. Sized for short values; a longer one
          // grows the buffer (FetchLong).
          c.kind_ = ResultColumn::Kind::kText;
          c.initial_capacity_ = std::clamp<std::size_t>(fields ? fields[i].length : 0, 32, 256) + 1;
          c.text_.resize(c.initial_capacity_);
          b.buffer_type = MYSQL_TYPE_STRING;
          b.buffer = c.text_.data();
          b.buffer_length = c.text_.size();
          break;
      }
    }
    names = std::move(list);
  }

  // After a fetch: re-reads the text columns longer than their buffer into a grown one.
  bool FetchLong() {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      ResultColumn& c = columns[i];
      if (c.kind_ != ResultColumn::Kind::kText || c.is_null_ || c.length_ <= c.text_.size()) {
        continue;
      }
      c.text_.resize(c.length_ + 1);
      results[i].buffer = c.text_.data();
      results[i].buffer_length = c.text_.size();
      if (mysql_stmt_fetch_column(stmt.get(), &results[i], static_cast<unsigned int>(i), 0) != 0) {
        return false;
      }
      rebind = true;
    }
    return true;
  }

  // After an execution: gives back what a very long value made a buffer grow to.
  void TrimBuffers() {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      ResultColumn& c = columns[i];
      if (c.kind_ != ResultColumn::Kind::kText || c.text_.size() <= kKeptTextCapacity) continue;
      c.text_.resize(c.initial_capacity_);
      c.text_.shrink_to_fit();
      results[i].buffer = c.text_.data();
      results[i].buffer_length = c.text_.size();
      rebind = true;
    }
  }

  std::string sql;
  std::unique_ptr<MYSQL_STMT, StmtCloser> stmt;
  std::vector<MYSQL_BIND> params;
  std::vector<unsigned long> param_lengths;
  std::vector<MYSQL_BIND> results;
  std::vector<ResultColumn> columns;
  // Column names, for the generic rows of Execute only.
  std::shared_ptr<const std::vector<std::string>> names;
  bool rebind = true;  // the result bindings changed since they were last given to the driver
};

struct Connection {
  Connection(MYSQL* handle, std::size_t capacity, int wait_timeout_ms)
      : mysql(handle),
        capacity(std::max<std::size_t>(capacity, 1)),
        wait_timeout_ms(wait_timeout_ms) {}
  ~Connection() {
    by_sql.clear();
    statements.clear();  // statements close before their connection
    const int fd = static_cast<int>(mysql_get_socket(mysql));
    // A connection given up in the middle of an answer cannot say goodbye: its socket is shut
    // first, so closing it never waits for the server.
    if (broken && fd >= 0) ::shutdown(fd, SHUT_RDWR);
    wait.reset();  // off the event loop before the descriptor closes
    mysql_close(mysql);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Turns the wait status of a non-blocking call into a wait on the socket, bounded by the
  // driver's own timeout and by wait_timeout_ms; returns the events for the call's _cont.
  int Wait(int status) {
    if (!wait) wait = std::make_unique<io::FdWait>(static_cast<int>(mysql_get_socket(mysql)));
    unsigned want = 0;
    if ((status & (MYSQL_WAIT_READ | MYSQL_WAIT_EXCEPT)) != 0) want |= io::FdWait::kRead;
    if ((status & MYSQL_WAIT_WRITE) != 0) want |= io::FdWait::kWrite;
    Clock::time_point deadline = io::kNoDeadline;
    const Clock::time_point now = Clock::now();
    if ((status & MYSQL_WAIT_TIMEOUT) != 0) {
      deadline = now + std::chrono::milliseconds(mysql_get_timeout_value_ms(mysql));
    }
    if (wait_timeout_ms > 0) {
      deadline = std::min(deadline, now + std::chrono::milliseconds(wait_timeout_ms));
    }
    deadline = std::min(deadline, bound);
    const unsigned ready = want == 0 ? 0 : wait->Wait(want, deadline);
    if (ready == 0) return MYSQL_WAIT_TIMEOUT;
    int events = 0;
    if ((ready & io::FdWait::kRead) != 0) events |= MYSQL_WAIT_READ;
    if ((ready & io::FdWait::kWrite) != 0) events |= MYSQL_WAIT_WRITE;
    return events;
  }

  // Runs one non-blocking call of the driver to its end: `start()` gives the first wait
  // status, `resume(events)` the next, until one is 0.
  template <class Start, class Resume>
  void Drive(Start start, Resume resume) {
    int status = start();
    while (status != 0) status = resume(Wait(status));
  }

  // The prepared statement for `sql`, preparing it on first use. The cache is kept in order of
  // use; past its capacity the least recently used statement is closed on the server.
  Result<Statement*> Prepare(const std::string& sql) {
    if (auto it = by_sql.find(std::string_view(sql)); it != by_sql.end()) {
      statements.splice(statements.begin(), statements, it->second);
      return &*it->second;
    }
    std::unique_ptr<MYSQL_STMT, StmtCloser> handle(mysql_stmt_init(mysql));
    if (!handle) return Fail(ConnError(mysql));
    int failed = 0;
    MYSQL_STMT* stmt = handle.get();
    Drive([&] { return mysql_stmt_prepare_start(&failed, stmt, sql.data(), sql.size()); },
          [&](int events) { return mysql_stmt_prepare_cont(&failed, stmt, events); });
    if (failed != 0) return Fail(StmtError(stmt));
    while (statements.size() >= capacity) {
      by_sql.erase(std::string_view(statements.back().sql));
      statements.pop_back();
    }
    statements.emplace_front(sql, handle.release());
    Statement& added = statements.front();
    added.SetUpColumns();
    const unsigned long params = mysql_stmt_param_count(added.stmt.get());
    added.params.assign(params, MYSQL_BIND{});
    added.param_lengths.assign(params, 0);
    by_sql.emplace(std::string_view(added.sql), statements.begin());
    return &added;
  }
  // Whether the idle connection is still open. Between statements the server sends nothing, so
  // input on the socket means it closed the connection (or wrote an error before doing so). On
  // an event loop the loop has already seen it; elsewhere one non-blocking poll, no round trip.
  [[nodiscard]] bool Alive() const {
    if (wait && wait->loop() != nullptr) return !wait->SawInput();
    pollfd watch{};
    watch.fd = static_cast<int>(mysql_get_socket(mysql));
    watch.events = POLLIN;
    return watch.fd >= 0 && poll(&watch, 1, 0) == 0;
  }
  // Drops a statement whose use failed, so a later call prepares it afresh.
  void Forget(Statement* statement) {
    auto it = by_sql.find(std::string_view(statement->sql));
    if (it == by_sql.end()) return;
    auto node = it->second;
    by_sql.erase(it);
    statements.erase(node);
  }

  // Whether the deadline of the call that holds the connection has passed (nothing is sent then).
  [[nodiscard]] bool OutOfTime() const { return bound != kNoDeadline && Clock::now() >= bound; }

  MYSQL* mysql;
  std::size_t capacity;
  int wait_timeout_ms;
  Deadline bound = kNoDeadline;      // of the call holding the connection (Lease::Bound)
  std::unique_ptr<io::FdWait> wait;  // made on the first wait, on the thread that owns it
  std::list<Statement> statements;   // most recently used first
  std::unordered_map<std::string_view, std::list<Statement>::iterator> by_sql;  // views of sql
  std::chrono::steady_clock::time_point returned_at{};
  bool broken = false;
  bool mariadb = false;  // the server is MariaDB (Galera's variables exist)
  bool causal = false;   // the session's reads wait for the cluster's earlier writes
  // Causal reads for signed-in callers only: whether this connection suits a statement.
  [[nodiscard]] bool Suits(bool want_causal) const { return !mariadb || causal == want_causal; }
};

namespace {

// Releases a cached statement's result set when the run ends, and forgets the statement when
// the run failed.
class StatementUse {
 public:
  StatementUse(Connection& conn, Statement& statement) : conn_(conn), statement_(statement) {}
  ~StatementUse() {
    if (failed_) {
      conn_.Forget(&statement_);
    } else {
      MYSQL_STMT* stmt = statement_.stmt.get();
      my_bool failed = 0;
      conn_.Drive([&] { return mysql_stmt_free_result_start(&failed, stmt); },
                  [&](int events) { return mysql_stmt_free_result_cont(&failed, stmt, events); });
      statement_.TrimBuffers();
    }
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  void Succeeded() { failed_ = false; }

 private:
  Connection& conn_;
  Statement& statement_;
  bool failed_ = true;
};

// Binds `args`, executes the prepared statement and hands each row to `on_row`.
// `before_execute` tells whether it failed before the server could have run it.
Result<Outcome> ExecutePrepared(Connection& conn, Statement& s, std::span<const Value> args,
                                RowHandler on_row, bool& before_execute) {
  before_execute = true;
  MYSQL_STMT* stmt = s.stmt.get();
  if (s.params.size() != args.size()) {
    return Fail(Error::Database("statement takes " + std::to_string(s.params.size()) +
                                " arguments, " + std::to_string(args.size()) + " given"));
  }
  for (std::size_t i = 0; i < args.size(); ++i) {
    MYSQL_BIND& b = s.params[i];
    std::memset(&b, 0, sizeof b);
    // The driver only reads input buffers; the casts drop const for its C interface.
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::monostate>) {
            b.buffer_type = MYSQL_TYPE_NULL;
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<std::int64_t*>(&v);
          } else if constexpr (std::is_same_v<T, std::uint64_t>) {
            b.buffer_type = MYSQL_TYPE_LONGLONG;
            b.buffer = const_cast<std::uint64_t*>(&v);
            b.is_unsigned = 1;
          } else if constexpr (std::is_same_v<T, double>) {
            b.buffer_type = MYSQL_TYPE_DOUBLE;
            b.buffer = const_cast<double*>(&v);
          } else {
            b.buffer_type = MYSQL_TYPE_STRING;
            b.buffer = const_cast<char*>(v.data());
            b.buffer_length = v.size();
            s.param_lengths[i] = v.size();
            b.length = &s.param_lengths[i];
          }
        },
        args[i]);
  }
  if (!s.params.empty() && mysql_stmt_bind_param(stmt, s.params.data()) != 0) {
    return Fail(StmtError(stmt));
  }
  before_execute = false;
  int failed = 0;
  conn.Drive([&] { return mysql_stmt_execute_start(&failed, stmt); },
             [&](int events) { return mysql_stmt_execute_cont(&failed, stmt, events); });
  if (failed != 0) return Fail(StmtError(stmt));

  Outcome out;
  if (mysql_stmt_field_count(stmt) == 0) {
    out.affected = mysql_stmt_affected_rows(stmt);
    out.insert_id = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt));
    return out;
  }
  // The result columns were set up when the statement was prepared.
  if (mysql_stmt_field_count(stmt) != s.columns.size()) {
    s.SetUpColumns();
    s.rebind = true;
  }
  // Rows are read as they arrive (no copy of the whole result), into the same buffers.
  if (mysql_stmt_bind_result(stmt, s.results.data()) != 0) return Fail(StmtError(stmt));
  s.rebind = false;
  while (true) {
    int rc = 0;
    conn.Drive([&] { return mysql_stmt_fetch_start(&rc, stmt); },
               [&](int events) { return mysql_stmt_fetch_cont(&rc, stmt, events); });
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return Fail(FetchError(stmt, conn.mysql));
    if (!s.FetchLong()) return Fail(FetchError(stmt, conn.mysql));
    if (s.rebind) {
      if (mysql_stmt_bind_result(stmt, s.results.data()) != 0) return Fail(StmtError(stmt));
      s.rebind = false;
    }
    ++out.rows;
    if (on_row) on_row(RowView(s.columns));
  }
  return out;
}

// The failure of a statement whose call had no time left in the database.
Error OutOfTimeError() {
  return Error::Database("the request's time in the database is used up");
}

// Runs one statement on `conn`, prepared once per connection. `before_execute` tells whether
// it failed before the server could have run it (nothing done, safe to try again elsewhere).
// `names`, when given, receives the statement's column names (for generic rows).
Result<Outcome> RunStatement(Connection& conn, const std::string& sql, std::span<const Value> args,
                             RowHandler on_row, bool& before_execute,
                             std::shared_ptr<const std::vector<std::string>>* names = nullptr) {
  before_execute = true;
  if (conn.OutOfTime()) return Fail(OutOfTimeError());
  auto prepared = conn.Prepare(sql);
  if (!prepared) return Fail(prepared.error());
  if (names != nullptr) *names = (*prepared)->names;
  StatementUse use(conn, **prepared);
  auto result = ExecutePrepared(conn, **prepared, args, on_row, before_execute);
  if (result) use.Succeeded();
  return result;
}

// Opens a session in non-blocking mode: UTF-8 (utf8mb4), UTC, the statement time limit.
Result<Connection*> Connect(const Config& config, Deadline deadline = kNoDeadline) {
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return Fail(Error::Database("out of memory for a connection"));
  // Owned by `conn` from here on, so every way out closes it.
  std::unique_ptr<Connection> conn(
      new Connection(mysql, config.statement_cache, config.wait_timeout_ms));
  // The connect and the session's set-up wait no longer than the caller's deadline either.
  conn->bound = deadline;
  const auto connect_timeout = static_cast<unsigned int>(std::max(config.connect_timeout_s, 1));
  const auto read_timeout = static_cast<unsigned int>(std::max(config.read_timeout_s, 1));
  const auto write_timeout = static_cast<unsigned int>(std::max(config.write_timeout_s, 1));
  mysql_options(mysql, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(mysql, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  // The driver asks the caller to wait at most these long for the server (non-blocking mode);
  // wait_timeout_ms bounds each wait further. The statement time limit below bounds a statement
  // that runs too long on the server.
  mysql_options(mysql, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  mysql_options(mysql, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
  mysql_options(mysql, MYSQL_OPT_NONBLOCK, nullptr);
  // The connect wait is bounded by the connect timeout (and the caller's deadline) alone.
  const int wait_timeout = conn->wait_timeout_ms;
  conn->wait_timeout_ms = 0;
  MYSQL* connected = nullptr;
  conn->Drive(
      [&] {
        return mysql_real_connect_start(&connected, mysql, config.host.c_str(), config.user.c_str(),
                                        config.password.c_str(),
                                        config.database.empty() ? nullptr : config.database.c_str(),
                                        static_cast<unsigned int>(config.port), nullptr, 0);
      },
      [&](int events) { return mysql_real_connect_cont(&connected, mysql, events); });
  conn->wait_timeout_ms = wait_timeout;
  if (connected == nullptr) {
    Error e = ConnError(mysql);
    conn->broken = true;
    return Fail(std::move(e));
  }
  // Date-times are stored and read in UTC on every connection, and the server stops a
  // statement that runs longer than the limit (MariaDB in seconds; MySQL 8 in milliseconds and
  // for SELECT only).
  std::string session = "SET time_zone = '+00:00'";
  const char* info = mysql_get_server_info(mysql);
  conn->mariadb = info != nullptr && std::strstr(info, "MariaDB") != nullptr;
  if (config.max_statement_time_s > 0) {
    session += conn->mariadb
                   ? ", max_statement_time = " + std::to_string(config.max_statement_time_s)
                   : ", max_execution_time = " +
                         std::to_string(std::int64_t{config.max_statement_time_s} * 1000);
  }
  // Every read of the session waits until this node has applied the writes the cluster
  // committed before it (Galera; a server outside a cluster has nothing to wait for).
  if (conn->mariadb && config.causal_reads == CausalReads::kAll) {
    session += ", wsrep_sync_wait = 1";
    conn->causal = true;
  }
  int failed = 0;
  conn->Drive(
      [&] { return mysql_real_query_start(&failed, mysql, session.data(), session.size()); },
      [&](int events) { return mysql_real_query_cont(&failed, mysql, events); });
  if (failed != 0) {
    Error e = ConnError(mysql);
    conn->broken = true;
    return Fail(std::move(e));
  }
  return conn.release();
}

}  // namespace

// ---- Where leased connections come from and go back to

namespace {
// Moves to the back of `idle` (the next one taken) the connection used last whose session
// already reads the way the statement wants, so that switching it costs a round trip only when
// none does.
void PreferSuiting(std::vector<Connection*>& idle, bool causal) {
  for (auto it = idle.rbegin(); it != idle.rend(); ++it) {
    if ((*it)->Suits(causal)) {
      if (it != idle.rbegin()) std::iter_swap(it, idle.rbegin());
      return;
    }
  }
}
}  // namespace

struct Database::Lease::Source {
  virtual ~Source() = default;
  virtual void Return(Connection* conn, bool broken) = 0;
  virtual void DropIdle() = 0;
  std::atomic<std::uint64_t> statements{0};
};

// The waits of every pool of one Database for a free connection.
struct Database::Waits {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> micros{0};
  std::atomic<std::uint64_t> timeouts{0};
};

namespace {
// One acquisition's wait, counted when it ends, if it had to wait at all.
class WaitRecord {
 public:
  explicit WaitRecord(Database::Waits& waits) : waits_(waits) {}
  ~WaitRecord() {
    if (!since_) return;
    waits_.count.fetch_add(1, std::memory_order_relaxed);
    waits_.micros.fetch_add(
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - *since_).count()),
        std::memory_order_relaxed);
    if (gave_up_) waits_.timeouts.fetch_add(1, std::memory_order_relaxed);
  }
  WaitRecord(const WaitRecord&) = delete;
  WaitRecord& operator=(const WaitRecord&) = delete;
  void Waiting() {
    if (!since_) since_ = Clock::now();
  }
  void GaveUp() { gave_up_ = true; }

 private:
  Database::Waits& waits_;
  std::optional<Clock::time_point> since_;
  bool gave_up_ = false;
};
}  // namespace

// The connections of plain threads, under a mutex.
struct Database::ThreadPool final : Database::Lease::Source {
  ThreadPool(const Config& c, std::shared_ptr<Waits> w) : config(c), waits(std::move(w)) {}
  ~ThreadPool() override {
    std::lock_guard lock(mutex);
    for (Connection* conn : idle) delete conn;
    idle.clear();
  }

  Result<Lease> Acquire(bool causal) {
    WaitRecord record(*waits);
    std::unique_lock lock(mutex);
    const auto deadline =
        Clock::now() + std::chrono::seconds(std::max(config.connect_timeout_s, 1));
    while (true) {
      if (!idle.empty()) {
        PreferSuiting(idle, causal);
        Connection* conn = idle.back();
        idle.pop_back();
        // A connection used moments ago is taken as it is; one idle for longer is checked first.
        const bool recent =
            Clock::now() - conn->returned_at < std::chrono::milliseconds(config.idle_check_ms);
        if (recent || conn->Alive()) return Lease(this, conn, false);
        // The server closed it while it sat idle (a restart, a kill, its idle timeout).
        --open;
        delete conn;
        continue;
      }
      if (open < std::max(config.pool_size, 1)) {
        ++open;
        lock.unlock();
        auto conn = Connect(config);
        if (!conn) {
          lock.lock();
          --open;
          available.notify_one();
          return Fail(conn.error());
        }
        return Lease(this, *conn, true);
      }
      record.Waiting();
      if (available.wait_until(lock, deadline) == std::cv_status::timeout && idle.empty() &&
          open >= std::max(config.pool_size, 1)) {
        record.GaveUp();
        return Fail(
            Error::Database("no database connection became free within the connect timeout"));
      }
    }
  }

  void Return(Connection* conn, bool broken) override {
    {
      std::lock_guard lock(mutex);
      if (!broken) {
        conn->returned_at = Clock::now();
        idle.push_back(conn);
        available.notify_one();
        return;
      }
      --open;
      available.notify_one();
    }
    conn->broken = true;
    delete conn;
  }

  void DropIdle() override {
    std::vector<Connection*> dropped;
    {
      std::lock_guard lock(mutex);
      dropped.swap(idle);
      open -= static_cast<int>(dropped.size());
      available.notify_all();
    }
    for (Connection* conn : dropped) delete conn;
  }

  const Config config;
  const std::shared_ptr<Waits> waits;
  std::mutex mutex;
  std::condition_variable available;
  std::vector<Connection*> idle;
  int open = 0;  // connections that exist: idle or leased
};

// The connections of one event loop, used only by its fibers: no lock. A fiber that finds them
// all in use parks in line; a returned connection goes straight to the first in line.
struct Database::LoopPool final : Database::Lease::Source {
  LoopPool(const Config& c, std::shared_ptr<std::atomic<std::uint64_t>> count,
           std::shared_ptr<Waits> w)
      : config(c), counted(std::move(count)), waits(std::move(w)) {}
  ~LoopPool() override {
    for (Connection* conn : idle) delete conn;
  }

  struct Waiter {
    io::Parking parking;
    Connection* handed = nullptr;
    bool may_connect = false;
  };

  [[nodiscard]] int limit() const {
    return std::max(config.loop_pool_size > 0 ? config.loop_pool_size : config.pool_size, 1);
  }

  Result<Lease> Acquire(bool causal, Deadline bound) {
    WaitRecord record(*waits);
    const auto deadline =
        std::min(bound, io::Loop::Current()->now() +
                            std::chrono::milliseconds(std::max(config.acquire_timeout_ms, 1)));
    while (true) {
      while (!idle.empty()) {
        PreferSuiting(idle, causal);
        Connection* conn = idle.back();
        idle.pop_back();
        if (conn->Alive()) return Lease(this, conn, false);
        --open;
        conn->broken = true;
        delete conn;
      }
      if (open < limit()) {
        ++open;
        auto conn = Connect(config, bound);
        if (!conn) {
          --open;
          WakeOne(nullptr);
          return Fail(conn.error());
        }
        return Lease(this, *conn, true);
      }
      Waiter waiter;
      waiters.push_back(&waiter);
      record.Waiting();
      const bool woken = waiter.parking.Park(deadline);
      if (!woken) {
        std::erase(waiters, &waiter);
        record.GaveUp();
        return Fail(
            Error::Overloaded("no database connection of this event loop became free in time"));
      }
      if (waiter.handed != nullptr) return Lease(this, waiter.handed, false);
      // A connection was closed: there is room to open one; try again.
    }
  }

  // Hands `conn` (or, when null, the room a closed connection left) to the first in line.
  bool WakeOne(Connection* conn) {
    if (waiters.empty()) return false;
    Waiter* first = waiters.front();
    waiters.erase(waiters.begin());
    first->handed = conn;
    first->may_connect = conn == nullptr;
    first->parking.Wake();
    return true;
  }

  void Return(Connection* conn, bool broken) override {
    if (broken) {
      --open;
      conn->broken = true;
      delete conn;
      WakeOne(nullptr);
      return;
    }
    if (conn->wait) conn->wait->ClearInput();
    if (WakeOne(conn)) return;
    idle.push_back(conn);
  }

  void DropIdle() override {
    open -= static_cast<int>(idle.size());
    for (Connection* conn : idle) delete conn;
    idle.clear();
    while (open < limit() && WakeOne(nullptr)) {
    }
  }

  const Config config;
  std::shared_ptr<std::atomic<std::uint64_t>> counted;
  const std::shared_ptr<Waits> waits;
  std::vector<Connection*> idle;
  std::vector<Waiter*> waiters;  // in line, first first
  int open = 0;
};

// ---- Lease

st_mysql* Database::Lease::get() const {
  return conn_ != nullptr ? conn_->mysql : nullptr;
}

bool Database::Lease::InTransaction() const {
  return conn_ != nullptr && (conn_->mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

Database::Lease::Lease(Lease&& other) noexcept
    : source_(std::exchange(other.source_, nullptr)),
      conn_(std::exchange(other.conn_, nullptr)),
      broken_(std::exchange(other.broken_, false)),
      fresh_(std::exchange(other.fresh_, false)) {}

Database::Lease& Database::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    source_ = std::exchange(other.source_, nullptr);
    conn_ = std::exchange(other.conn_, nullptr);
    broken_ = std::exchange(other.broken_, false);
    fresh_ = std::exchange(other.fresh_, false);
  }
  return *this;
}

Database::Lease::~Lease() {
  Release();
}

void Database::Lease::Bound(Deadline deadline) {
  if (conn_ != nullptr) conn_->bound = deadline;
}

void Database::Lease::Release() {
  if (conn_ != nullptr) conn_->bound = kNoDeadline;
  if (conn_ != nullptr && source_ != nullptr) source_->Return(conn_, broken_);
  conn_ = nullptr;
  source_ = nullptr;
  broken_ = false;
}

// ---- Database

namespace {
// The counters of the loop pools, for statement_count (a pool registers its counter once).
struct Counters {
  std::mutex mutex;
  std::vector<std::shared_ptr<std::atomic<std::uint64_t>>> list;
};
}  // namespace

Database::Database(Config config) : config_(std::move(config)) {
  // The library's one-time set-up is not thread-safe when left to the first mysql_init.
  static std::once_flag library_once;
  std::call_once(library_once, [] { mysql_library_init(0, nullptr, nullptr); });
  if (config_.pool_size < 1) config_.pool_size = 1;
  waits_ = std::make_shared<Waits>();
  threads_ = std::make_unique<ThreadPool>(config_, waits_);
  token_ = std::make_shared<Counters>();
}

Database::~Database() = default;

Database::LoopPool* Database::CurrentLoopPool() {
  if (!io::CanPark()) return nullptr;
  io::Loop* loop = io::Loop::Current();
  return &loop->Local<LoopPool>(token_, [this] {
    auto count = std::make_shared<std::atomic<std::uint64_t>>(0);
    {
      auto* counters = static_cast<Counters*>(const_cast<void*>(token_.get()));
      std::lock_guard lock(counters->mutex);
      counters->list.push_back(count);
    }
    return std::make_unique<LoopPool>(config_, std::move(count), waits_);
  });
}

std::uint64_t Database::statement_count() const {
  std::uint64_t total = threads_->statements.load();
  auto* counters = static_cast<Counters*>(const_cast<void*>(token_.get()));
  std::lock_guard lock(counters->mutex);
  for (const auto& count : counters->list) total += count->load();
  return total;
}

Database::WaitFigures Database::wait_figures() const {
  return WaitFigures{
      .waits = waits_->count.load(std::memory_order_relaxed),
      .seconds = static_cast<double>(waits_->micros.load(std::memory_order_relaxed)) / 1e6,
      .timeouts = waits_->timeouts.load(std::memory_order_relaxed)};
}

void Database::Count(const Lease& lease) {
  if (lease.source_ == threads_.get()) {
    threads_->statements.fetch_add(1, std::memory_order_relaxed);
  } else if (lease.source_ != nullptr) {
    // Only this loop's thread writes its counter: a plain store, no contended update.
    auto& counted = *static_cast<LoopPool*>(lease.source_)->counted;
    counted.store(counted.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
}

Result<Database::Lease> Database::Acquire(bool causal, Deadline deadline) {
  LoopPool* pool = CurrentLoopPool();
  auto lease = pool != nullptr ? pool->Acquire(causal, deadline) : threads_->Acquire(causal);
  if (lease) lease->Bound(deadline);
  if (!lease || config_.causal_reads != CausalReads::kSignedIn) return lease;
  Connection* conn = lease->connection();
  if (conn->Suits(causal)) return lease;
  // The session is switched: this statement's caller wants the other kind of read.
  auto set = ExecuteText(
      *lease, causal ? "SET SESSION wsrep_sync_wait = 1" : "SET SESSION wsrep_sync_wait = 0");
  if (!set) return Fail(set.error());
  conn->causal = causal;
  return lease;
}

void Database::ReleaseAndDropIdle(Lease& lease) {
  Lease::Source* source = lease.source_;
  lease.Release();
  if (source != nullptr) source->DropIdle();
}

Status Database::Ping() {
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire();
    if (!lease) return Fail(lease.error());
    Count(*lease);
    Connection* conn = lease->connection();
    int failed = 0;
    conn->Drive([&] { return mysql_ping_start(&failed, conn->mysql); },
                [&](int events) { return mysql_ping_cont(&failed, conn->mysql, events); });
    if (failed == 0) return Ok();
    Error e = ConnError(conn->mysql);
    if (!IsConnectionError(e.native())) return Fail(std::move(e));
    lease->MarkBroken();
    const bool retry = attempt == 0 && !lease->fresh_;
    ReleaseAndDropIdle(*lease);
    if (!retry) return Fail(std::move(e));
  }
}

Result<Outcome> Database::RunLeased(const std::string& sql, std::span<const Value> args,
                                    RowHandler on_row, RowNames* names, bool causal,
                                    Deadline deadline) {
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire(causal, deadline);
    if (!lease) return Fail(lease.error());
    bool before_execute = false;
    Count(*lease);
    auto result = RunStatement(*lease->connection(), sql, args, on_row, before_execute, names);
    if (result || !IsConnectionError(result.error().native())) return result;
    // The connection is dead, and the idle ones most likely with it (a server restart).
    lease->MarkBroken();
    const bool retry = before_execute && attempt == 0 && !lease->fresh_;
    ReleaseAndDropIdle(*lease);
    if (!retry) return result;
  }
}

Result<Outcome> Database::RunHeld(Lease& lease, const std::string& sql, std::span<const Value> args,
                                  RowHandler on_row, RowNames* names) {
  if (!lease) return Fail(Error::Database("no connection held"));
  bool before_execute = false;
  Count(lease);
  auto result = RunStatement(*lease.connection(), sql, args, on_row, before_execute, names);
  if (!result && IsConnectionError(result.error().native())) lease.MarkBroken();
  return result;
}

Result<Outcome> Database::Run(const std::string& sql, std::span<const Value> args,
                              RowHandler on_row, bool causal, Deadline deadline) {
  return RunLeased(sql, args, on_row, nullptr, causal, deadline);
}

Result<Outcome> Database::RunOn(Lease& lease, const std::string& sql, std::span<const Value> args,
                                RowHandler on_row) {
  return RunHeld(lease, sql, args, on_row, nullptr);
}

namespace {

// Collects the rows of a generic Execute as values.
struct RowCollector {
  ExecResult out;
  std::shared_ptr<const std::vector<std::string>> names;

  void operator()(RowView row) {
    std::vector<Value> values;
    values.reserve(row.size());
    for (const auto& c : row) values.push_back(c.value());
    out.rows.emplace_back(names, std::move(values));
  }
  Result<ExecResult> Finish(Result<Outcome> outcome) {
    if (!outcome) return Fail(outcome.error());
    out.affected = outcome->affected;
    out.insert_id = outcome->insert_id;
    return std::move(out);
  }
};

}  // namespace

Result<ExecResult> Database::Execute(const std::string& sql, const std::vector<Value>& args,
                                     bool causal, Deadline deadline) {
  RowCollector rows;
  return rows.Finish(RunLeased(sql, args, rows, &rows.names, causal, deadline));
}

Result<ExecResult> Database::ExecuteOn(Lease& lease, const std::string& sql,
                                       const std::vector<Value>& args) {
  RowCollector rows;
  return rows.Finish(RunHeld(lease, sql, args, rows, &rows.names));
}

Status Database::ExecuteText(Lease& lease, const std::string& sql) {
  if (!lease) return Fail(Error::Database("no connection held"));
  Connection* conn = lease.connection();
  if (conn->OutOfTime()) return Fail(OutOfTimeError());
  Count(lease);
  MYSQL* mysql = conn->mysql;
  int failed = 0;
  conn->Drive([&] { return mysql_real_query_start(&failed, mysql, sql.data(), sql.size()); },
              [&](int events) { return mysql_real_query_cont(&failed, mysql, events); });
  if (failed != 0) {
    Error e = ConnError(mysql);
    if (IsConnectionError(e.native())) lease.MarkBroken();
    return Fail(std::move(e));
  }
  // Every result the text gives is read and dropped: a CALL answers one more than its
  // statements' own, and the connection serves nothing else before the last.
  for (;;) {
    MYSQL_RES* res = nullptr;
    conn->Drive([&] { return mysql_store_result_start(&res, mysql); },
                [&](int events) { return mysql_store_result_cont(&res, mysql, events); });
    if (res != nullptr) {
      conn->Drive([&] { return mysql_free_result_start(res); },
                  [&](int events) { return mysql_free_result_cont(res, events); });
    }
    if (!mysql_more_results(mysql)) break;
    int next = 0;
    conn->Drive([&] { return mysql_next_result_start(&next, mysql); },
                [&](int events) { return mysql_next_result_cont(&next, mysql, events); });
    if (next > 0) {
      Error e = ConnError(mysql);
      if (IsConnectionError(e.native())) lease.MarkBroken();
      return Fail(std::move(e));
    }
    if (next < 0) break;
  }
  return Ok();
}

}  // namespace fw::db
