#include "framework/db/database.h"

#include <mysql.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>

namespace fw::db {
namespace {

Error ConnError(MYSQL* conn) {
  return Error::Database(mysql_error(conn), static_cast<int>(mysql_errno(conn)));
}

Error StmtError(MYSQL_STMT* stmt) {
  return Error::Database(mysql_stmt_error(stmt), static_cast<int>(mysql_stmt_errno(stmt)));
}

struct StmtCloser {
  void operator()(MYSQL_STMT* s) const { mysql_stmt_close(s); }
};
struct ResultFreer {
  void operator()(MYSQL_RES* r) const { mysql_free_result(r); }
};

// How a result column is read.
enum class ColumnKind { kInteger, kDouble, kText };

ColumnKind KindOf(enum_field_types type) {
  switch (type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_YEAR:
      return ColumnKind::kInteger;
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
      return ColumnKind::kDouble;
    default:
      // DECIMAL, texts, blobs, and DATETIME/DATE/TIME, which the driver renders as
      // "YYYY-MM-DD HH:MM:SS" when fetched into a string buffer.
      return ColumnKind::kText;
  }
}

// Per-column fetch storage; the binding points into it.
struct ColumnBuffer {
  ColumnKind kind = ColumnKind::kText;
  bool is_unsigned = false;
  std::int64_t integer = 0;
  double real = 0;
  std::vector<char> text;
  unsigned long length = 0;
  my_bool is_null = 0;
  my_bool error = 0;
};

}  // namespace

struct Connection {
  // Statements kept per connection; past this many the cache starts over.
  static constexpr std::size_t kMaxStatements = 512;

  explicit Connection(MYSQL* handle) : mysql(handle) {}
  ~Connection() {
    statements.clear();  // statements close before their connection
    mysql_close(mysql);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // The prepared statement for `sql`, preparing it on first use.
  Result<MYSQL_STMT*> Prepare(const std::string& sql) {
    if (auto it = statements.find(sql); it != statements.end()) return it->second.get();
    std::unique_ptr<MYSQL_STMT, StmtCloser> stmt(mysql_stmt_init(mysql));
    if (!stmt) return Fail(ConnError(mysql));
    if (mysql_stmt_prepare(stmt.get(), sql.data(), sql.size()) != 0) {
      return Fail(StmtError(stmt.get()));
    }
    my_bool update_max = 1;
    mysql_stmt_attr_set(stmt.get(), STMT_ATTR_UPDATE_MAX_LENGTH, &update_max);
    if (statements.size() >= kMaxStatements) statements.clear();
    MYSQL_STMT* raw = stmt.get();
    statements.emplace(sql, std::move(stmt));
    return raw;
  }
  // Whether the idle connection is still open. Between statements the server sends nothing, so
  // a readable socket means it closed the connection (or wrote an error before doing so): one
  // non-blocking poll, no round trip.
  [[nodiscard]] bool Alive() const {
    pollfd watch{};
    watch.fd = static_cast<int>(mysql_get_socket(mysql));
    watch.events = POLLIN;
    return watch.fd >= 0 && poll(&watch, 1, 0) == 0;
  }
  // Drops a statement whose use failed, so a later call prepares it afresh.
  void Forget(const std::string& sql) { statements.erase(sql); }

  MYSQL* mysql;
  std::unordered_map<std::string, std::unique_ptr<MYSQL_STMT, StmtCloser>> statements;
};

namespace {

// Releases a cached statement's result set when the run ends, and forgets the statement when
// the run failed.
class StatementUse {
 public:
  StatementUse(Connection& conn, const std::string& sql, MYSQL_STMT* stmt)
      : conn_(conn), sql_(sql), stmt_(stmt) {}
  ~StatementUse() {
    if (failed_) {
      conn_.Forget(sql_);
    } else {
      mysql_stmt_free_result(stmt_);
    }
  }
  StatementUse(const StatementUse&) = delete;
  StatementUse& operator=(const StatementUse&) = delete;
  void Succeeded() { failed_ = false; }

 private:
  Connection& conn_;
  const std::string& sql_;
  MYSQL_STMT* stmt_;
  bool failed_ = true;
};

// Binds `args`, executes the prepared `stmt` and reads what it produced. `before_execute`
// tells whether it failed before the server could have run it.
Result<ExecResult> ExecutePrepared(MYSQL_STMT* stmt, const std::vector<Value>& args,
                                   bool& before_execute) {
  before_execute = true;
  if (mysql_stmt_param_count(stmt) != args.size()) {
    return Fail(Error::Database("statement takes " + std::to_string(mysql_stmt_param_count(stmt)) +
                                " arguments, " + std::to_string(args.size()) + " given"));
  }

  std::vector<MYSQL_BIND> params(args.size());
  std::vector<unsigned long> lengths(args.size());
  for (std::size_t i = 0; i < args.size(); ++i) {
    MYSQL_BIND& b = params[i];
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
            lengths[i] = v.size();
            b.length = &lengths[i];
          }
        },
        args[i]);
  }
  if (!params.empty() && mysql_stmt_bind_param(stmt, params.data()) != 0) {
    return Fail(StmtError(stmt));
  }
  before_execute = false;
  if (mysql_stmt_execute(stmt) != 0) return Fail(StmtError(stmt));

  ExecResult out;
  std::unique_ptr<MYSQL_RES, ResultFreer> meta(mysql_stmt_result_metadata(stmt));
  if (!meta) {
    if (mysql_stmt_field_count(stmt) > 0) return Fail(StmtError(stmt));
    out.affected = mysql_stmt_affected_rows(stmt);
    out.insert_id = static_cast<std::int64_t>(mysql_stmt_insert_id(stmt));
    return out;
  }
  if (mysql_stmt_store_result(stmt) != 0) return Fail(StmtError(stmt));

  const unsigned int count = mysql_num_fields(meta.get());
  MYSQL_FIELD* fields = mysql_fetch_fields(meta.get());
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(count);
  std::vector<ColumnBuffer> buffers(count);
  std::vector<MYSQL_BIND> binds(count);
  for (unsigned int i = 0; i < count; ++i) {
    names->emplace_back(fields[i].name, fields[i].name_length);
    ColumnBuffer& c = buffers[i];
    MYSQL_BIND& b = binds[i];
    std::memset(&b, 0, sizeof b);
    c.kind = KindOf(fields[i].type);
    c.is_unsigned = (fields[i].flags & UNSIGNED_FLAG) != 0;
    b.is_null = &c.is_null;
    b.error = &c.error;
    b.length = &c.length;
    if (c.kind == ColumnKind::kInteger) {
      b.buffer_type = MYSQL_TYPE_LONGLONG;
      b.buffer = &c.integer;
      b.is_unsigned = c.is_unsigned ? 1 : 0;
    } else if (c.kind == ColumnKind::kDouble) {
      b.buffer_type = MYSQL_TYPE_DOUBLE;
      b.buffer = &c.real;
    } else {
      // max_length is exact for stored results; temporal columns report their display width.
      std::size_t size = std::max<std::size_t>(fields[i].max_length, 32) + 1;
      c.text.resize(size);
      b.buffer_type = MYSQL_TYPE_STRING;
      b.buffer = c.text.data();
      b.buffer_length = c.text.size();
    }
  }
  if (mysql_stmt_bind_result(stmt, binds.data()) != 0) return Fail(StmtError(stmt));

  out.rows.reserve(mysql_stmt_num_rows(stmt));
  while (true) {
    const int rc = mysql_stmt_fetch(stmt);
    if (rc == MYSQL_NO_DATA) break;
    if (rc == 1) return Fail(StmtError(stmt));
    std::vector<Value> values(count);
    bool rebind = false;
    for (unsigned int i = 0; i < count; ++i) {
      ColumnBuffer& c = buffers[i];
      if (c.is_null) continue;
      if (c.kind == ColumnKind::kInteger) {
        if (c.is_unsigned) {
          values[i] = static_cast<std::uint64_t>(c.integer);
        } else {
          values[i] = c.integer;
        }
      } else if (c.kind == ColumnKind::kDouble) {
        values[i] = c.real;
      } else {
        if (c.length > c.text.size()) {
          // Longer than the buffer: grow it and fetch this column again.
          c.text.resize(c.length + 1);
          binds[i].buffer = c.text.data();
          binds[i].buffer_length = c.text.size();
          if (mysql_stmt_fetch_column(stmt, &binds[i], i, 0) != 0) {
            return Fail(StmtError(stmt));
          }
          rebind = true;
        }
        values[i] = std::string(c.text.data(), std::min<std::size_t>(c.length, c.text.size()));
      }
    }
    if (rebind && mysql_stmt_bind_result(stmt, binds.data()) != 0) {
      return Fail(StmtError(stmt));
    }
    out.rows.emplace_back(names, std::move(values));
  }
  return out;
}

// Runs one statement on `conn`, prepared once per connection. `before_execute` tells whether
// it failed before the server could have run it (nothing done, safe to try again elsewhere).
Result<ExecResult> RunStatement(Connection& conn, const std::string& sql,
                                const std::vector<Value>& args, bool& before_execute) {
  before_execute = true;
  auto prepared = conn.Prepare(sql);
  if (!prepared) return Fail(prepared.error());
  StatementUse use(conn, sql, *prepared);
  auto result = ExecutePrepared(*prepared, args, before_execute);
  if (result) use.Succeeded();
  return result;
}

}  // namespace

// ---- Lease

st_mysql* Database::Lease::get() const {
  return conn_ != nullptr ? conn_->mysql : nullptr;
}

Database::Lease::Lease(Lease&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      conn_(std::exchange(other.conn_, nullptr)),
      broken_(std::exchange(other.broken_, false)),
      fresh_(std::exchange(other.fresh_, false)) {}

Database::Lease& Database::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    Release();
    db_ = std::exchange(other.db_, nullptr);
    conn_ = std::exchange(other.conn_, nullptr);
    broken_ = std::exchange(other.broken_, false);
    fresh_ = std::exchange(other.fresh_, false);
  }
  return *this;
}

Database::Lease::~Lease() {
  Release();
}

void Database::Lease::Release() {
  if (conn_ != nullptr && db_ != nullptr) db_->Return(conn_, broken_);
  conn_ = nullptr;
  db_ = nullptr;
  broken_ = false;
}

// ---- Database

Database::Database(Config config) : config_(std::move(config)) {
  // The library's one-time set-up is not thread-safe when left to the first mysql_init.
  static std::once_flag library_once;
  std::call_once(library_once, [] { mysql_library_init(0, nullptr, nullptr); });
  if (config_.pool_size < 1) config_.pool_size = 1;
}

Database::~Database() {
  std::lock_guard lock(mutex_);
  for (Connection* conn : idle_) delete conn;
  idle_.clear();
}

Result<Connection*> Database::Connect() {
  MYSQL* conn = mysql_init(nullptr);
  if (conn == nullptr) return Fail(Error::Database("out of memory for a connection"));
  const unsigned int connect_timeout = static_cast<unsigned int>(config_.connect_timeout_s);
  const unsigned int read_timeout = static_cast<unsigned int>(config_.read_timeout_s);
  const unsigned int write_timeout = static_cast<unsigned int>(config_.write_timeout_s);
  mysql_options(conn, MYSQL_SET_CHARSET_NAME, "utf8mb4");
  mysql_options(conn, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
  mysql_options(conn, MYSQL_OPT_READ_TIMEOUT, &read_timeout);
  mysql_options(conn, MYSQL_OPT_WRITE_TIMEOUT, &write_timeout);
  if (mysql_real_connect(conn, config_.host.c_str(), config_.user.c_str(), config_.password.c_str(),
                         config_.database.empty() ? nullptr : config_.database.c_str(),
                         static_cast<unsigned int>(config_.port), nullptr, 0) == nullptr) {
    Error e = ConnError(conn);
    mysql_close(conn);
    return Fail(std::move(e));
  }
  // Date-times are stored and read in UTC on every connection.
  static constexpr std::string_view kTimeZone = "SET time_zone = '+00:00'";
  if (mysql_real_query(conn, kTimeZone.data(), kTimeZone.size()) != 0) {
    Error e = ConnError(conn);
    mysql_close(conn);
    return Fail(std::move(e));
  }
  return new Connection(conn);
}

Result<Database::Lease> Database::Acquire() {
  std::unique_lock lock(mutex_);
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(std::max(config_.connect_timeout_s, 1));
  while (true) {
    if (!idle_.empty()) {
      Connection* conn = idle_.back();
      idle_.pop_back();
      if (conn->Alive()) return Lease(this, conn, false);
      // The server closed it while it sat idle (a restart, a kill, its idle timeout).
      --open_;
      delete conn;
      continue;
    }
    if (open_ < config_.pool_size) {
      ++open_;
      lock.unlock();
      auto conn = Connect();
      if (!conn) {
        lock.lock();
        --open_;
        available_.notify_one();
        return Fail(conn.error());
      }
      return Lease(this, *conn, true);
    }
    if (available_.wait_until(lock, deadline) == std::cv_status::timeout && idle_.empty() &&
        open_ >= config_.pool_size) {
      return Fail(Error::Database("no database connection became free within the connect timeout"));
    }
  }
}

void Database::Return(Connection* conn, bool broken) {
  {
    std::lock_guard lock(mutex_);
    if (!broken) {
      idle_.push_back(conn);
      available_.notify_one();
      return;
    }
    --open_;
    available_.notify_one();
  }
  delete conn;
}

void Database::DropIdle() {
  std::vector<Connection*> dropped;
  {
    std::lock_guard lock(mutex_);
    dropped.swap(idle_);
    open_ -= static_cast<int>(dropped.size());
    available_.notify_all();
  }
  for (Connection* conn : dropped) delete conn;
}

Status Database::Ping() {
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire();
    if (!lease) return Fail(lease.error());
    statements_.fetch_add(1);
    if (mysql_ping(lease->get()) == 0) return Ok();
    Error e = ConnError(lease->get());
    if (!IsConnectionError(e.native())) return Fail(std::move(e));
    lease->MarkBroken();
    const bool retry = attempt == 0 && !lease->fresh_;
    lease->Release();
    DropIdle();
    if (!retry) return Fail(std::move(e));
  }
}

Result<ExecResult> Database::Execute(const std::string& sql, const std::vector<Value>& args) {
  for (int attempt = 0;; ++attempt) {
    auto lease = Acquire();
    if (!lease) return Fail(lease.error());
    bool before_execute = false;
    statements_.fetch_add(1);
    auto result = RunStatement(*lease->connection(), sql, args, before_execute);
    if (result || !IsConnectionError(result.error().native())) return result;
    // The connection is dead, and the idle ones most likely with it (a server restart).
    lease->MarkBroken();
    const bool retry = before_execute && attempt == 0 && !lease->fresh_;
    lease->Release();
    DropIdle();
    if (!retry) return result;
  }
}

Result<ExecResult> Database::ExecuteOn(Lease& lease, const std::string& sql,
                                       const std::vector<Value>& args) {
  if (!lease) return Fail(Error::Database("no connection held"));
  bool before_execute = false;
  statements_.fetch_add(1);
  auto result = RunStatement(*lease.connection(), sql, args, before_execute);
  if (!result && IsConnectionError(result.error().native())) lease.MarkBroken();
  return result;
}

Status Database::ExecuteText(Lease& lease, const std::string& sql) {
  if (!lease) return Fail(Error::Database("no connection held"));
  statements_.fetch_add(1);
  if (mysql_real_query(lease.get(), sql.data(), sql.size()) != 0) {
    Error e = ConnError(lease.get());
    if (IsConnectionError(e.native())) lease.MarkBroken();
    return Fail(std::move(e));
  }
  if (MYSQL_RES* res = mysql_store_result(lease.get())) mysql_free_result(res);
  return Ok();
}

}  // namespace fw::db
