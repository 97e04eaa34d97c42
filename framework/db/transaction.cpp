#include "framework/db/transaction.h"

#include <exception>

namespace fw::db {

Transaction::~Transaction() {
  if (open_) (void)Finish("ROLLBACK");
}

Result<Outcome> Transaction::Run(const std::string& sql, std::span<const Value> args,
                                 RowHandler on_row) {
  if (!open_) return Fail(Error::Database("the unit of work has already ended"));
  return database_->RunOn(lease_, sql, args, on_row);
}

Result<ExecResult> Transaction::Execute(const std::string& sql, const std::vector<Value>& args) {
  if (!open_) return Fail(Error::Database("the unit of work has already ended"));
  return database_->ExecuteOn(lease_, sql, args);
}

Status Transaction::Text(const std::string& sql) {
  if (!open_) return Fail(Error::Database("the unit of work has already ended"));
  return database_->ExecuteText(lease_, sql);
}

Status Transaction::Finish(const char* sql) {
  auto status = database_->ExecuteText(lease_, sql);
  // After a failed COMMIT/ROLLBACK the session state is unknown: do not reuse the connection.
  if (!status) lease_.MarkBroken();
  open_ = false;
  lease_.Release();
  return status;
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

}  // namespace

Status RunTransaction(const fw::Ctx& ctx, const std::function<Status(const fw::Ctx&)>& unit) {
  if (const auto& outer = ctx.transaction()) {
    const std::string name = "`transaction" + std::to_string(outer->depth_) + "`";
    FW_TRY(outer->Text("SAVEPOINT " + name));
    ++outer->depth_;
    Status result = RunGuarded(unit, ctx);
    --outer->depth_;
    if (!result) {
      FW_TRY(outer->Text("ROLLBACK TO SAVEPOINT " + name));
      return result;
    }
    FW_TRY(outer->Text("RELEASE SAVEPOINT " + name));
    return Ok();
  }

  Database* database = ctx.database();
  if (database == nullptr) return Fail(Error::Database("no database in the context"));
  std::shared_ptr<Transaction> tx;
  for (int attempt = 0; !tx; ++attempt) {
    auto lease = database->Acquire();
    if (!lease) return Fail(lease.error());
    auto begun = database->ExecuteText(*lease, "START TRANSACTION");
    if (begun) {
      tx = std::make_shared<Transaction>(database, std::move(*lease));
      break;
    }
    // A pooled connection that died while idle: nothing was done, take another one.
    if (!IsConnectionError(begun.error().native()) || attempt > 0) return begun;
  }

  Status result = RunGuarded(unit, ctx.WithTransaction(tx));
  if (!result) {
    FW_TRY(tx->Finish("ROLLBACK"));
    return result;
  }
  Status committed = tx->Finish("COMMIT");
  if (!committed && IsConnectionError(committed.error().native())) {
    // The COMMIT went out and no answer came back: a server killed after making it durable,
    // or one that froze with the COMMIT in its socket and takes it up later, applies it
    // although the caller sees an error. Only a refused COMMIT is a failure.
    return Fail(Error::UnknownOutcome("commit without an answer: " + committed.error().What(),
                                      committed.error().native()));
  }
  return committed;
}

Result<Outcome> Run(const fw::Ctx& ctx, const std::string& sql, std::span<const Value> args,
                    RowHandler on_row) {
  if (const auto& tx = ctx.transaction()) return tx->Run(sql, args, on_row);
  Database* database = ctx.database();
  if (database == nullptr) return Fail(Error::Database("no database in the context"));
  return database->Run(sql, args, on_row);
}

Result<ExecResult> Execute(const fw::Ctx& ctx, const std::string& sql,
                           const std::vector<Value>& args) {
  if (const auto& tx = ctx.transaction()) return tx->Execute(sql, args);
  Database* database = ctx.database();
  if (database == nullptr) return Fail(Error::Database("no database in the context"));
  return database->Execute(sql, args);
}

}  // namespace fw::db
