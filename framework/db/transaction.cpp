#include "framework/db/transaction.h"

#include "framework/io/pool.h"
#include "framework/io/wait.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <random>
#include <thread>

namespace fw::db {

namespace {

// What the server answers a statement of a transaction it rolled back for a deadlock or a lost
// certification: the transaction is treated as that conflict.
constexpr int kDeadlock = 1213;

// The longest part of a statement's text a failure line shows.
constexpr std::size_t kStatementHead = 100;

// The database's text of a failure without the values it quotes back: some messages name the
// offending value ("Duplicate entry 'a@b.c' for key ...", "Incorrect integer value: 'x' for
// column ..."), which may be a reader's e-mail address or any other bound value.
std::string WithoutValues(std::string text) {
  struct Quote {
    std::string_view open;
    std::string_view close;  // what follows the value; else the value runs to the last quote
  };
  for (const Quote quote : {Quote{"entry '", "' for key"}, Quote{"value: '", "' for column"}}) {
    auto start = text.find(quote.open);
    if (start == std::string::npos) continue;
    start += quote.open.size();
    auto end = text.rfind(quote.close);
    if (end == std::string::npos || end < start) end = text.rfind('\'');
    if (end == std::string::npos || end < start) end = text.size();
    std::string kept;
    kept.reserve(text.size());
    kept.append(text, 0, start);
    kept += '?';
    kept.append(text, end, std::string::npos);
    text.swap(kept);
  }
  return text;
}

}  // namespace

// Every statement the database refused, and every unit of work it could not begin or commit,
// is logged here once, where the database answered: its error number and text (without quoted
// values) and the head of the statement, whose values are always bound and so never part of
// its text. The layers above turn the failure into a coded answer without logging it again.
// Conflicts met inside a unit of work are logged by RunTransaction, which runs the unit again.
void ReportFailure(const Error& error, std::string_view sql) {
  spdlog::warn("database error {}: {} [{}]", error.native(), WithoutValues(error.What()),
               sql.substr(0, kStatementHead));
}

Transaction::~Transaction() {
  if (open_) (void)Finish("ROLLBACK");
}

Status Transaction::Usable() const {
  if (!open_) return Fail(Error::Database("the unit of work has already ended"));
  if (doom_) return Fail(*doom_);
  return Ok();
}

void Transaction::Note(const Error& error, std::string_view sql) {
  if (IsTransactionConflict(error.native())) {
    if (!doom_) doom_ = error;
    return;
  }
  ReportFailure(error, sql);
}

// A Galera node rolls back a local transaction whose locks a replicated write needs (a brute-force
// abort). When that happens while the unit is between statements, no statement need report it:
// the next one may succeed in autocommit, committed alone at once (a rating's row insert lost
// with the transaction, its book average written alone), and COMMIT then answers OK. Every answer
// of the server carries the session's "in a transaction" flag, so a successful statement whose
// answer lacks it dooms the transaction like a 1213: rolled back, never committed, the unit runs
// again. Reading the flag costs no round trip.
void Transaction::CheckStillOpen(const std::string& sql) {
  if (doom_ || lease_.InTransaction()) return;
  spdlog::warn("unit of work: the transaction was gone after a statement (ended by the server): {}",
               sql.substr(0, 80));
  doom_ = Error::Database("the transaction was ended by the server", kDeadlock);
}

Result<Outcome> Transaction::Run(const std::string& sql, std::span<const Value> args,
                                 RowHandler on_row, Deadline deadline) {
  return Statement(sql, deadline, [&] { return database_->RunOn(lease_, sql, args, on_row); });
}

Result<ExecResult> Transaction::Execute(const std::string& sql, const std::vector<Value>& args,
                                        Deadline deadline) {
  return Statement(sql, deadline, [&] { return database_->ExecuteOn(lease_, sql, args); });
}

Status Transaction::Text(const std::string& sql, Deadline deadline) {
  return Statement(sql, deadline, [&] { return database_->ExecuteText(lease_, sql); });
}

Status Transaction::Finish(const char* sql, Deadline deadline) {
  lease_.Bound(deadline);
  auto status = database_->ExecuteText(lease_, sql);
  if (!status) {
    if (!IsTransactionConflict(status.error().native())) ReportFailure(status.error(), sql);
    // A COMMIT refused for a conflict leaves the transaction rolled back and the session
    // usable; a ROLLBACK makes sure of it. After any other failed COMMIT/ROLLBACK the session
    // state is unknown: the connection is not reused.
    const bool conflict = IsTransactionConflict(status.error().native());
    if (!conflict || !database_->ExecuteText(lease_, "ROLLBACK")) lease_.MarkBroken();
  }
  open_ = false;
  lease_.Release();
  return status;
}

void Transaction::RunAfterCommit() {
  auto hooks = std::move(after_commit_);
  after_commit_.clear();
  for (auto& hook : hooks) hook();
}

void AfterCommit(const fw::Ctx& ctx, std::function<void()> hook) {
  if (const auto& tx = ctx.transaction()) {
    tx->AfterCommit(std::move(hook));
    return;
  }
  hook();
}

namespace {

Status RunGuarded(const std::function<Status(const fw::Ctx&)>& unit, const fw::Ctx& ctx) {
  try {
    return unit(ctx);
  } catch (const std::exception& e) {
    return Fail(Error::Internal(std::string("unit of work failed: ") + e.what()));
  } catch (...) {
    return Fail(Error::Internal("unit of work failed"));
  }
}

// Whether the request of `ctx` asked for causal reads (RequestState::causal): its statements'
// reads are to see the cluster's earlier writes (Config::causal_reads).
bool WantsCausalReads(const fw::Ctx& ctx) {
  return ctx.request() != nullptr && ctx.request()->causal;
}

// A request's time in the database: the wait for a connection and every statement of one
// request draw on one budget, the database's wait bound (database.default.waitTimeoutMs), so
// that a database that stops answering holds a request no longer than that in all, however many
// statements, units or connections it goes through. Outside a request: the per-wait bounds only.
class DatabaseTime {
 public:
  DatabaseTime(const fw::Ctx& ctx, const Database& database)
      : state_(ctx.request()), started_(std::chrono::steady_clock::now()) {
    const int bound = database.config().wait_timeout_ms;
    if (state_ == nullptr || bound <= 0) {
      state_ = nullptr;
      return;
    }
    deadline_ = started_ + std::chrono::milliseconds(bound) - state_->database_time;
  }
  ~DatabaseTime() {
    if (state_ != nullptr) state_->database_time += std::chrono::steady_clock::now() - started_;
  }
  DatabaseTime(const DatabaseTime&) = delete;
  DatabaseTime& operator=(const DatabaseTime&) = delete;
  [[nodiscard]] Deadline deadline() const { return deadline_; }

 private:
  RequestState* state_;
  std::chrono::steady_clock::time_point started_;
  Deadline deadline_ = kNoDeadline;
};

// A new transaction on a pooled connection.
Result<std::shared_ptr<Transaction>> Begin(Database* database, bool causal, Deadline deadline) {
  constexpr const char* kBegin = "START TRANSACTION";
  auto begun = io::OnceMoreIfStale([&](bool& stale) -> Result<Database::Lease> {
    auto lease = database->Acquire(causal, deadline);
    if (!lease) return lease;
    auto started = database->ExecuteText(*lease, kBegin);
    if (started) return lease;
    // A pooled connection that died while idle: nothing was done.
    stale = IsConnectionError(started.error().native()) && lease->reused();
    if (stale) lease->Discard();
    return Fail(started.error());
  });
  if (!begun) {
    ReportFailure(begun.error(), kBegin);
    return Fail(begun.error());
  }
  return std::make_shared<Transaction>(database, std::move(*begun));
}

// The pause before run `retry` (1 for the first rerun): random, so that two units that met
// each other do not meet again in step, and growing with the retry, at most 50 ms.
std::chrono::milliseconds Backoff(int retry) {
  const int ceiling = std::min(50, 5 << std::min(retry - 1, 4));
  std::random_device seed;
  return std::chrono::milliseconds(std::uniform_int_distribution<int>(1, ceiling)(seed));
}

}  // namespace

Status RunTransaction(const fw::Ctx& ctx, const std::function<Status(const fw::Ctx&)>& unit) {
  if (const auto& outer = ctx.transaction()) {
    const std::string name = "`transaction" + std::to_string(outer->depth_) + "`";
    {
      const DatabaseTime time(ctx, *outer->database());
      FW_TRY(outer->Text("SAVEPOINT " + name, time.deadline()));
    }
    ++outer->depth_;
    Status result = RunGuarded(unit, ctx);
    --outer->depth_;
    // A doomed transaction has no savepoint left to go back to: the conflict goes up to the
    // outermost unit, which runs again as a whole.
    if (outer->doomed()) return result ? Fail(*outer->doom()) : result;
    const DatabaseTime time(ctx, *outer->database());
    if (!result) {
      FW_TRY(outer->Text("ROLLBACK TO SAVEPOINT " + name, time.deadline()));
      return result;
    }
    FW_TRY(outer->Text("RELEASE SAVEPOINT " + name, time.deadline()));
    return Ok();
  }

  Database* database = ctx.database();
  if (database == nullptr) return Fail(Error::Database("no database in the context"));
  const int retries = std::max(0, database->config().transaction_retries);
  for (int run = 0;; ++run) {
    auto tx = [&] {
      const DatabaseTime time(ctx, *database);
      return Begin(database, WantsCausalReads(ctx), time.deadline());
    }();
    if (!tx) return Fail(tx.error());
    Status result = RunGuarded(unit, ctx.WithTransaction(*tx));
    const auto finish = [&](const char* sql) {
      const DatabaseTime time(ctx, *database);
      return (*tx)->Finish(sql, time.deadline());
    };
    Error conflict;
    if ((*tx)->doomed()) {
      // Never committed, even when the unit answered success: the server may already have
      // rolled the transaction back, and a COMMIT would then answer OK for nothing.
      conflict = *(*tx)->doom();
      (void)finish("ROLLBACK");
    } else if (!result) {
      FW_TRY(finish("ROLLBACK"));
      return result;
    } else {
      auto committed = finish("COMMIT");
      if (committed || IsConnectionError(committed.error().native())) (*tx)->RunAfterCommit();
      if (!committed && IsConnectionError(committed.error().native())) {
        // The COMMIT went out and no answer came back: a server killed after making it
        // durable, or one that froze with the COMMIT in its socket and takes it up later,
        // applies it although the caller sees an error. Only a refused COMMIT is a failure,
        // and a unit whose outcome is unknown is never run again.
        return Fail(Error::UnknownOutcome("commit without an answer: " + committed.error().What(),
                                          committed.error().native()));
      }
      if (committed || !IsTransactionConflict(committed.error().native())) return committed;
      conflict = committed.error();
    }
    if (run >= retries) {
      spdlog::warn("unit of work rolled back after database error {} ({}) on each of {} runs",
                   conflict.native(), WithoutValues(conflict.What()), run + 1);
      return result ? Fail(std::move(conflict)) : result;
    }
    spdlog::warn("unit of work met database error {} ({}), rolled back; rerun {} of {}",
                 conflict.native(), WithoutValues(conflict.What()), run + 1, retries);
    // A timer of the loop on a fiber: the thread serves others meanwhile.
    io::SleepFor(Backoff(run + 1));
  }
}

Result<Outcome> Run(const fw::Ctx& ctx, const std::string& sql, std::span<const Value> args,
                    RowHandler on_row) {
  if (const auto& tx = ctx.transaction()) {
    const DatabaseTime time(ctx, *tx->database());
    return tx->Run(sql, args, on_row, time.deadline());
  }
  Database* database = ctx.database();
  if (database == nullptr) return Fail(Error::Database("no database in the context"));
  const DatabaseTime time(ctx, *database);
  auto result = database->Run(sql, args, on_row, WantsCausalReads(ctx), time.deadline());
  if (!result) ReportFailure(result.error(), sql);
  return result;
}

Result<ExecResult> Execute(const fw::Ctx& ctx, const std::string& sql,
                           const std::vector<Value>& args) {
  if (const auto& tx = ctx.transaction()) {
    const DatabaseTime time(ctx, *tx->database());
    return tx->Execute(sql, args, time.deadline());
  }
  Database* database = ctx.database();
  if (database == nullptr) return Fail(Error::Database("no database in the context"));
  const DatabaseTime time(ctx, *database);
  auto result = database->Execute(sql, args, WantsCausalReads(ctx), time.deadline());
  if (!result) ReportFailure(result.error(), sql);
  return result;
}

}  // namespace fw::db
