// One MariaDB connection in Connector/C's non-blocking mode and the statements prepared on it:
// the part of the data layer that speaks to the driver. Every wait of a driver call parks the
// calling fiber on its event loop (or polls on a plain thread); the pools of database.cpp lease
// these connections out.
#pragma once

#include <mysql.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/core/error.h"
#include "framework/db/database.h"
#include "framework/db/result.h"
#include "framework/db/value.h"
#include "framework/io/wait.h"

namespace fw::db {

using Clock = std::chrono::steady_clock;

inline Error ConnError(MYSQL* conn) {
  return Error::Database(mysql_error(conn), static_cast<int>(mysql_errno(conn)));
}

inline Error StmtError(MYSQL_STMT* stmt) {
  return Error::Database(mysql_stmt_error(stmt), static_cast<int>(mysql_stmt_errno(stmt)));
}

// An error met while reading rows as they arrive: the driver reports some of them (a statement
// the server stopped, a lost connection) on the connection rather than on the statement.
inline Error FetchError(MYSQL_STMT* stmt, MYSQL* conn) {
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
  bool broken = false;
  bool mariadb = false;  // the server is MariaDB (Galera's variables exist)
  bool causal = false;   // the session's reads wait for the cluster's earlier writes
  // Causal reads for signed-in callers only: whether this connection suits a statement.
  [[nodiscard]] bool Suits(bool want_causal) const { return !mariadb || causal == want_causal; }
};

// Runs one statement on `conn`, prepared once per connection. `before_execute` tells whether
// it failed before the server could have run it (nothing done, safe to try again elsewhere).
// `names`, when given, receives the statement's column names (for generic rows).
Result<Outcome> RunStatement(Connection& conn, const std::string& sql, std::span<const Value> args,
                             RowHandler on_row, bool& before_execute,
                             std::shared_ptr<const std::vector<std::string>>* names = nullptr);

// A statement without parameters sent as text (transaction control, session settings); a result
// it has is read and freed.
Status RunText(Connection& conn, const std::string& sql);

// One round trip.
Status Ping(Connection& conn);

// Opens a session in non-blocking mode: UTF-8 (utf8mb4), UTC, the statement time limit, and the
// causal reads Config asks every session for.
// The failure of a statement whose call had no time left in the database.
inline Error OutOfTimeError() {
  return Error::Database("the request's time in the database is used up");
}

// Opens a session as above; the connect and the session's set-up wait no longer than
// `deadline` either.
Result<std::unique_ptr<Connection>> Connect(const Config& config, Deadline deadline = kNoDeadline);

}  // namespace fw::db
