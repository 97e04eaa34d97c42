#include "framework/db/database.h"

#include <mysql.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <mutex>

#include "framework/db/connection.h"

namespace fw::db {

// ---- Where leased connections come from and go back to

// The waits of every pool of one Database for a free connection.
struct Database::Waits {
  std::atomic<std::uint64_t> count{0};
  std::atomic<std::uint64_t> micros{0};
  std::atomic<std::uint64_t> timeouts{0};
  void Add(Clock::duration waited, bool gave_up) {
    count.fetch_add(1, std::memory_order_relaxed);
    micros.fetch_add(static_cast<std::uint64_t>(
                         std::chrono::duration_cast<std::chrono::microseconds>(waited).count()),
                     std::memory_order_relaxed);
    if (gave_up) timeouts.fetch_add(1, std::memory_order_relaxed);
  }
};

namespace {

// The pools' hooks for connections of `config`: opened by Connect, checked before reuse
// (`recently`: one used moments ago is taken as it is), shut hard when broken.
io::PoolHooks<Connection> HooksFor(const Config& config, Clock::duration recently,
                                   std::shared_ptr<Database::Waits> waits,
                                   std::function<Error()> none_free) {
  io::PoolHooks<Connection> hooks;
  hooks.connect = [&config](Clock::time_point deadline) { return Connect(config, deadline); };
  // The server closes a connection while it sits idle (a restart, a kill, its idle timeout).
  hooks.usable = [recently](Connection& conn, Clock::duration idle_for) {
    return idle_for < recently || conn.Alive();
  };
  hooks.broken = [](Connection& conn) { conn.broken = true; };
  hooks.none_free = std::move(none_free);
  hooks.waited = [waits = std::move(waits)](Clock::duration waited, bool gave_up) {
    waits->Add(waited, gave_up);
  };
  return hooks;
}

}  // namespace

// The connections of one event loop, and what they have sent. It keeps its own copy of the
// settings: it lives until its loop ends.
struct Database::LoopConnections {
  LoopConnections(const Config& settings, int capacity, std::shared_ptr<Waits> waits)
      : config(settings),
        pool(capacity, std::chrono::milliseconds(std::max(config.acquire_timeout_ms, 1)),
             LoopHooks(config, std::move(waits))) {}

  static io::PoolHooks<Connection> LoopHooks(const Config& config, std::shared_ptr<Waits> waits) {
    io::PoolHooks<Connection> hooks =
        HooksFor(config, Clock::duration::zero(), std::move(waits), [] {
          return Error::Overloaded("no database connection of this event loop became free in time");
        });
    // An idle connection's socket stays watched by the loop: what arrives while it rests means
    // the server closed it (Connection::Alive).
    hooks.returned = [](Connection& conn) {
      if (conn.wait) conn.wait->ClearInput();
    };
    return hooks;
  }

  const Config config;
  io::LoopPool<Connection> pool;
  // Written by this loop alone (a plain store, no contended update), read by statement_count.
  std::shared_ptr<std::atomic<std::uint64_t>> statements =
      std::make_shared<std::atomic<std::uint64_t>>(0);
};

bool Database::Lease::InTransaction() const {
  return get() != nullptr && (get()->mysql->server_status & SERVER_STATUS_IN_TRANS) != 0;
}

void Database::Lease::Bound(Deadline deadline) {
  if (get() != nullptr) get()->bound = deadline;
}

// ---- Database

Database::Database(Config config) : config_(std::move(config)) {
  // The library's one-time set-up is not thread-safe when left to the first mysql_init.
  static std::once_flag library_once;
  std::call_once(library_once, [] { mysql_library_init(0, nullptr, nullptr); });
  if (config_.pool_size < 1) config_.pool_size = 1;
  waits_ = std::make_shared<Waits>();
  threads_ = std::make_unique<io::ThreadPool<Connection>>(
      config_.pool_size, std::chrono::seconds(std::max(config_.connect_timeout_s, 1)),
      HooksFor(config_, std::chrono::milliseconds(config_.idle_check_ms), waits_, [] {
        return Error::Database("no database connection became free within the connect timeout");
      }));
  // Each loop's share, made on the loop when it first needs one.
  loops_ = std::make_unique<io::LoopLocal<LoopConnections>>([this] {
    const int capacity = config_.loop_pool_size > 0 ? config_.loop_pool_size : config_.pool_size;
    auto made = std::make_unique<LoopConnections>(config_, capacity, waits_);
    std::lock_guard lock(loop_counts_->mutex);
    loop_counts_->counts.push_back(made->statements);
    return made;
  });
}

Database::~Database() = default;

std::uint64_t Database::statement_count() const {
  std::uint64_t total = thread_statements_.load();
  std::lock_guard lock(loop_counts_->mutex);
  for (const auto& count : loop_counts_->counts) total += count->load();
  return total;
}

Database::WaitFigures Database::wait_figures() const {
  return WaitFigures{
      .waits = waits_->count.load(std::memory_order_relaxed),
      .seconds = static_cast<double>(waits_->micros.load(std::memory_order_relaxed)) / 1e6,
      .timeouts = waits_->timeouts.load(std::memory_order_relaxed)};
}

void Database::Count(const Lease& lease) {
  LoopConnections* mine = io::CanPark() ? loops_->Current() : nullptr;
  if (mine != nullptr && lease.source() == &mine->pool) {
    auto& counted = *mine->statements;
    counted.store(counted.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  } else {
    thread_statements_.fetch_add(1, std::memory_order_relaxed);
  }
}

// The connection used last whose session already reads the way the statement wants, so that
// switching a session costs a round trip only when none does.
Result<Database::Lease> Database::Take(bool causal, Deadline deadline) {
  const auto suits = [causal](const Connection& conn) { return conn.Suits(causal); };
  LoopConnections* mine = io::CanPark() ? loops_->Current() : nullptr;
  auto lease =
      mine != nullptr ? mine->pool.Acquire(suits, deadline) : threads_->Acquire(suits, deadline);
  if (!lease) return Fail(lease.error());
  Lease held(std::move(*lease));
  held.Bound(deadline);
  return held;
}

Result<Database::Lease> Database::Acquire(bool causal, Deadline deadline) {
  auto lease = Take(causal, deadline);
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

Status Database::Ping() {
  return io::OnceMoreIfStale([&](bool& stale) -> Status {
    auto lease = Acquire();
    if (!lease) return Fail(lease.error());
    Count(*lease);
    auto pinged = db::Ping(*lease->connection());
    if (pinged || !IsConnectionError(pinged.error().native())) return pinged;
    stale = lease->reused();
    lease->Discard();
    return pinged;
  });
}

Result<Outcome> Database::RunLeased(const std::string& sql, std::span<const Value> args,
                                    RowHandler on_row, RowNames* names, bool causal,
                                    Deadline deadline) {
  return io::OnceMoreIfStale([&](bool& stale) -> Result<Outcome> {
    auto lease = Acquire(causal, deadline);
    if (!lease) return Fail(lease.error());
    Count(*lease);
    bool before_execute = false;
    auto result = RunStatement(*lease->connection(), sql, args, on_row, before_execute, names);
    if (result || !IsConnectionError(result.error().native())) return result;
    // The connection is dead, and the idle ones most likely with it (a server restart).
    stale = before_execute && lease->reused();
    lease->Discard();
    return result;
  });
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
  if (lease.connection()->OutOfTime()) return Fail(OutOfTimeError());
  Count(lease);
  auto done = RunText(*lease.connection(), sql);
  if (!done && IsConnectionError(done.error().native())) lease.MarkBroken();
  return done;
}

}  // namespace fw::db
