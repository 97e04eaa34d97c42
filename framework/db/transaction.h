// Units of work.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/db/database.h"

namespace fw::db {

// An open transaction: it holds one connection until it ends, and every statement of the unit
// runs on it. A unit of work belongs to the one call path that opened it (not shared between
// threads).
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

  Result<Outcome> Run(const std::string& sql, std::span<const Value> args, RowHandler on_row = {});
  Result<ExecResult> Execute(const std::string& sql, const std::vector<Value>& args = {});

 private:
  friend Status RunTransaction(const fw::Ctx& ctx,
                               const std::function<Status(const fw::Ctx&)>& unit);
  Status Text(const std::string& sql);
  Status Finish(const char* sql);  // COMMIT or ROLLBACK, then the connection goes back

  Database* database_;
  Database::Lease lease_;
  bool open_ = true;
  int depth_ = 0;
};

// Runs `unit(ctx2)` as one unit of work; ctx2 carries the transaction, so every query built from
// it runs on the transaction's connection. When `ctx` already carries one, the unit nests: it
// sets SAVEPOINT `transaction<N>` (N = the current nesting count, 0 for the first nested level),
// rolls back to it when the unit fails and releases it otherwise. The whole unit is rolled back
// when `unit` returns an error or throws (then an internal error); it is committed otherwise. A
// failing commit or rollback is returned in place of the unit's outcome; a COMMIT that got no
// answer (connection-level error) is returned as Error::UnknownOutcome (kCodeUnknownOutcome),
// because the database may have applied it: the caller must not report it as "not done".
Status RunTransaction(const fw::Ctx& ctx, const std::function<Status(const fw::Ctx&)>& unit);

// One statement on the context's unit of work, or on a connection leased for it; each row is
// handed to `on_row`.
Result<Outcome> Run(const fw::Ctx& ctx, const std::string& sql, std::span<const Value> args,
                    RowHandler on_row = {});
// The same with the rows collected as values (tools and tests).
Result<ExecResult> Execute(const fw::Ctx& ctx, const std::string& sql,
                           const std::vector<Value>& args = {});

}  // namespace fw::db
