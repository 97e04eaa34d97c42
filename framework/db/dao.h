// Base of every access object: a table description, queries on it and units of work.
#pragma once

#include <functional>

#include "framework/core/context.h"
#include "framework/db/query.h"
#include "framework/db/table.h"
#include "framework/db/transaction.h"

namespace fw::db {

class Dao {
 public:
  explicit Dao(Table table) : table_(std::move(table)) {}
  virtual ~Dao() = default;
  Dao(const Dao&) = delete;
  Dao& operator=(const Dao&) = delete;

  [[nodiscard]] const Table& table() const { return table_; }
  // A new query on this table bound to `ctx` (and to its unit of work, if any).
  [[nodiscard]] Query Ctx(const fw::Ctx& ctx) const { return Query(table_, ctx); }
  // A unit of work over the whole connection group (not only this table).
  Status Transaction(const fw::Ctx& ctx, const std::function<Status(const fw::Ctx&)>& unit) const {
    return RunTransaction(ctx, unit);
  }

 private:
  Table table_;
};

}  // namespace fw::db
