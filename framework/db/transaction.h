// Units of work.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/db/database.h"

namespace fw::db {

// An open transaction: it holds one connection until it ends, and every statement of the unit
// runs on it. A unit of work belongs to the one call path that opened it (not shared between
// threads).
//
// A statement that fails with a transaction conflict (IsTransactionConflict: 1213, 1205) dooms
// the transaction: after 1213 the server has already rolled it back (a later COMMIT would
// answer OK with nothing committed, and later statements would run outside any transaction),
// after 1205 it cannot be trusted to hold what the unit read. A doomed transaction sends no
// further statement (each answers the conflict again) and never commits, whatever the unit
// does with the error; RunTransaction rolls it back and runs the unit again. A statement that
// succeeds although the server's answer says the session is no longer in a transaction (the
// server ended it between statements, e.g. a Galera node aborting it for a replicated write)
// dooms it the same way, as a 1213.
class Transaction {
 public:
  Transaction(Database* database, Database::Lease lease)
      : database_(database), lease_(std::move(lease)) {}
  // A transaction still open here (its unit never finished) is rolled back.
  ~Transaction();
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;

  [[nodiscard]] Database* database() const { return database_; }
  [[nodiscard]] bool open() const { return open_; }
  // Nested units currently open inside this one.
  [[nodiscard]] int depth() const { return depth_; }
  // The conflict that doomed the transaction, if one did.
  [[nodiscard]] bool doomed() const { return doom_.has_value(); }
  [[nodiscard]] const std::optional<Error>& doom() const { return doom_; }

  // Each statement's waits end by `deadline` at the latest (the request's time in the database).
  Result<Outcome> Run(const std::string& sql, std::span<const Value> args, RowHandler on_row = {},
                      Deadline deadline = kNoDeadline);
  Result<ExecResult> Execute(const std::string& sql, const std::vector<Value>& args = {},
                             Deadline deadline = kNoDeadline);

  // `hook` runs once this transaction's COMMIT went out and was not refused (also when no
  // answer came back: the database may have applied it), after the connection went back to its
  // pool and before the unit's caller gets its outcome. A rolled-back run of the unit drops its
  // hooks; the run that commits has registered its own.
  void AfterCommit(std::function<void()> hook) { after_commit_.push_back(std::move(hook)); }

 private:
  friend Status RunTransaction(const fw::Ctx& ctx,
                               const std::function<Status(const fw::Ctx&)>& unit);
  Status Text(const std::string& sql, Deadline deadline = kNoDeadline);
  // COMMIT or ROLLBACK, then the connection goes back; its waits end by `deadline`.
  Status Finish(const char* sql, Deadline deadline = kNoDeadline);
  // Refuses statements once doomed; notes the conflict a failed statement met, and reports
  // (logs) any other failure of the statement `sql`.
  Status Usable() const;
  void Note(const Error& error, std::string_view sql);
  // Dooms the transaction when the answer to the statement `sql`, which succeeded, says the
  // session is no longer in a transaction.
  void CheckStillOpen(const std::string& sql);
  // One statement of the unit, sent by `send` on its connection, its waits ending by `deadline`:
  // refused once the unit is doomed or ended; its success checked for the transaction still being
  // open, its failure noted.
  template <class Send>
  auto Statement(const std::string& sql, Deadline deadline, Send send) -> decltype(send()) {
    FW_TRY(Usable());
    lease_.Bound(deadline);
    auto outcome = send();
    if (outcome) {
      CheckStillOpen(sql);
    } else {
      Note(outcome.error(), sql);
    }
    return outcome;
  }
  void RunAfterCommit();

  Database* database_;
  Database::Lease lease_;
  bool open_ = true;
  int depth_ = 0;
  std::optional<Error> doom_;
  std::vector<std::function<void()>> after_commit_;
};

// Runs `unit(ctx2)` as one unit of work; ctx2 carries the transaction, so every query built from
// it runs on the transaction's connection. When `ctx` already carries one, the unit nests: it
// sets SAVEPOINT `transaction<N>` (N = the current nesting count, 0 for the first nested level),
// rolls back to it when the unit fails and releases it otherwise. The whole unit is rolled back
// when `unit` returns an error or throws (then an internal error); it is committed otherwise. A
// failing commit or rollback is returned in place of the unit's outcome; a COMMIT that got no
// answer (connection-level error) is returned as Error::UnknownOutcome (kCodeUnknownOutcome),
// because the database may have applied it: the caller must not report it as "not done".
//
// Conflicts: when the transaction was doomed (see Transaction) or its COMMIT failed with 1213 or
// 1205, the outermost unit is rolled back and `unit` runs again from its start on a new
// transaction, after a short random pause, at most Config::transaction_retries more times (a
// warning is logged for each). `unit` must therefore start from the same state on every run:
// whatever it collects through captured references is reset at its top. When the budget is
// spent the answer is the unit's own error of its last run, or the conflict when the unit
// answered success; nothing of any run stays written. A nested unit never runs again by itself:
// it answers the conflict to its enclosing unit (its own error, or the conflict when it answered
// success), and the outermost unit runs again as a whole.
Status RunTransaction(const fw::Ctx& ctx, const std::function<Status(const fw::Ctx&)>& unit);

// `hook` runs after the commit of the unit of work `ctx` carries (see Transaction::AfterCommit),
// or at once when it carries none (a single statement, committed by itself).
void AfterCommit(const fw::Ctx& ctx, std::function<void()> hook);

// Logs a failure the database answered (warning: error number, text without the values the
// database quotes, the head of the statement). Every statement the layer sends goes through the
// functions of this file, which report each failure once, where it happened; callers above do
// not log it again.
void ReportFailure(const Error& error, std::string_view sql);

// One statement on the context's unit of work, or on a connection leased for it; each row is
// handed to `on_row`. A failure is reported (ReportFailure).
Result<Outcome> Run(const fw::Ctx& ctx, const std::string& sql, std::span<const Value> args,
                    RowHandler on_row = {});
// The same with the rows collected as values (tools and tests).
Result<ExecResult> Execute(const fw::Ctx& ctx, const std::string& sql,
                           const std::vector<Value>& args = {});

}  // namespace fw::db
