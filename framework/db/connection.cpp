#include "framework/db/connection.h"

namespace fw::db {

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

}  // namespace

Result<Outcome> RunStatement(Connection& conn, const std::string& sql, std::span<const Value> args,
                             RowHandler on_row, bool& before_execute,
                             std::shared_ptr<const std::vector<std::string>>* names) {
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

Result<std::unique_ptr<Connection>> Connect(const Config& config, Deadline deadline) {
  MYSQL* mysql = mysql_init(nullptr);
  if (mysql == nullptr) return Fail(Error::Database("out of memory for a connection"));
  // Owned by `conn` from here on, so every way out closes it.
  std::unique_ptr<Connection> conn(
      new Connection(mysql, config.statement_cache, config.wait_timeout_ms));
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
  return conn;
}

Status RunText(Connection& conn, const std::string& sql) {
  MYSQL* mysql = conn.mysql;
  int failed = 0;
  conn.Drive([&] { return mysql_real_query_start(&failed, mysql, sql.data(), sql.size()); },
             [&](int events) { return mysql_real_query_cont(&failed, mysql, events); });
  if (failed != 0) return Fail(ConnError(mysql));
  // Every result the text gives is read and dropped: a CALL answers one more than its
  // statements' own, and the connection serves nothing else before the last.
  for (;;) {
    MYSQL_RES* res = nullptr;
    conn.Drive([&] { return mysql_store_result_start(&res, mysql); },
               [&](int events) { return mysql_store_result_cont(&res, mysql, events); });
    if (res != nullptr) {
      conn.Drive([&] { return mysql_free_result_start(res); },
                 [&](int events) { return mysql_free_result_cont(res, events); });
    }
    if (!mysql_more_results(mysql)) break;
    int next = 0;
    conn.Drive([&] { return mysql_next_result_start(&next, mysql); },
               [&](int events) { return mysql_next_result_cont(&next, mysql, events); });
    if (next > 0) return Fail(ConnError(mysql));
    if (next < 0) break;
  }
  return Ok();
}

Status Ping(Connection& conn) {
  int failed = 0;
  conn.Drive([&] { return mysql_ping_start(&failed, conn.mysql); },
             [&](int events) { return mysql_ping_cont(&failed, conn.mysql, events); });
  if (failed != 0) return Fail(ConnError(conn.mysql));
  return Ok();
}

}  // namespace fw::db
