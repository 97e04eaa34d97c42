// Statements on one table, built by refinement.
//
// A Query is immutable: every refinement returns a new Query, so a partly built query can be
// the base of several statements. Rules applied to every statement:
// - a table with `deleted_at` gets `deleted_at` IS NULL on every read, count, exists, update and
//   delete (the other conditions in parentheses); Delete() then only sets `deleted_at`;
// - Insert sets `created_at` / `updated_at` where the table has them and the record does not;
//   Update, Increment and Decrement set `updated_at`; `created_at` is never changed by them;
// - an update or delete without any condition is refused and not sent;
// - identifiers are back-quoted, values are always bound.
// Statements run on the context's unit of work when it carries one, else on a connection
// leased for the one statement.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/db/record.h"
#include "framework/db/table.h"
#include "framework/db/value.h"

namespace fw::db {

template <class Rec>
struct Paged {
  std::vector<Rec> list;
  std::int64_t total = 0;
};

class Query {
 public:
  // A query bound to no table; every statement of it fails.
  Query() = default;
  // `table` must outlive the query (access objects live for the whole process).
  Query(const Table& table, fw::Ctx ctx) : table_(&table), ctx_(std::move(ctx)) {}

  [[nodiscard]] Query Where(std::string_view column, Value v) const;  // column = ? (NULL: IS NULL)
  [[nodiscard]] Query WherePri(Value id) const;                       // id = ?
  // Condition text written in code, e.g. "id != ?", "title like ?".
  [[nodiscard]] Query WhereRaw(std::string condition, std::vector<Value> args = {}) const;
  // column IN (?, ...); an empty list matches nothing.
  [[nodiscard]] Query WhereIn(std::string_view column, std::vector<Value> values) const;
  [[nodiscard]] Query WhereGT(std::string_view column, Value v) const;
  [[nodiscard]] Query WhereNot(std::string_view column, Value v) const;  // column != ?
  [[nodiscard]] Query WhereNull(std::string_view column) const;
  // column LIKE ?; the caller builds the pattern ("%" + text + "%"), `%` and `_` stay wildcards.
  [[nodiscard]] Query WhereLike(std::string_view column, std::string pattern) const;

  // Columns to select (plain names are back-quoted, anything else is taken as written).
  // Default: the target record's columns, or all columns of the table.
  [[nodiscard]] Query Fields(std::vector<std::string> columns) const;
  // ORDER BY text written in code; several calls are joined with ", ".
  [[nodiscard]] Query Order(std::string expression) const;
  // ORDER BY a column chosen by a request; the column must be one of the table's.
  [[nodiscard]] Result<Query> OrderBy(std::string_view column, bool descending) const;
  // page <= 0 counts as 1; size 0: no LIMIT (all rows); LIMIT offset, size otherwise (a negative
  // size gives a statement the database rejects).
  [[nodiscard]] Query Page(std::int64_t page, std::int64_t size) const;
  [[nodiscard]] Query Limit(std::int64_t n) const;
  [[nodiscard]] Query LockUpdate() const;  // FOR UPDATE
  // Also load the relations of the target record (one statement per relation).
  [[nodiscard]] Query WithAll() const;

  [[nodiscard]] Result<std::optional<Row>> One() const;
  [[nodiscard]] Result<std::vector<Row>> All() const;
  // Missing row: nullopt, no error.
  template <Record Rec>
  [[nodiscard]] Result<std::optional<Rec>> OneAs() const;
  // Fills a prepared record; a missing row is the no-rows error (IsNoRows).
  template <Record Rec>
  [[nodiscard]] Status Scan(Rec& out) const;
  template <Record Rec>
  [[nodiscard]] Result<std::vector<Rec>> AllAs() const;
  // The count of all matching rows, then the rows of the page; a count of 0 sends no second
  // statement.
  template <Record Rec>
  [[nodiscard]] Result<Paged<Rec>> CountAndPage() const;
  [[nodiscard]] Result<std::vector<Value>> Array(std::string_view column) const;
  [[nodiscard]] Result<bool> Exists() const;         // SELECT 1 ... LIMIT 1
  [[nodiscard]] Result<std::int64_t> Count() const;  // SELECT COUNT(1), no order or limit

  template <Record Do>
  [[nodiscard]] Result<std::int64_t> Insert(const Do& data) const {
    return InsertData(ToData(data));
  }
  template <Record Do>
  [[nodiscard]] Result<std::uint64_t> Update(const Do& data) const {
    return UpdateData(ToData(data));
  }
  // Returns the id the database assigned.
  [[nodiscard]] Result<std::int64_t> InsertData(Data data) const;
  // Returns the number of changed rows.
  [[nodiscard]] Result<std::uint64_t> UpdateData(Data data) const;
  [[nodiscard]] Result<std::uint64_t> Increment(std::string_view column, std::int64_t n) const;
  [[nodiscard]] Result<std::uint64_t> Decrement(std::string_view column, std::int64_t n) const;
  // Soft (sets only `deleted_at`) or hard, by the table.
  [[nodiscard]] Result<std::uint64_t> Delete() const;

  [[nodiscard]] const Table* table() const { return table_; }
  [[nodiscard]] const fw::Ctx& ctx() const { return ctx_; }

 private:
  Query AddCondition(std::string text, std::vector<Value> args) const;
  // " WHERE ..." with the soft-deletion condition, or empty text.
  std::string WhereClause() const;
  std::string SelectList(const std::vector<std::string>& record_columns) const;
  std::string Tail(bool with_order, bool with_limit) const;
  Result<std::vector<Row>> Select(const std::vector<std::string>& record_columns) const;
  Result<std::vector<Row>> SelectOne(const std::vector<std::string>& record_columns) const;
  Result<std::uint64_t> RunUpdate(const std::string& set_list, std::vector<Value> set_args,
                                  const char* what) const;
  // The record's columns that belong to this table.
  std::vector<std::string> TargetColumns(const std::vector<std::string>& record_columns) const;

  template <Record Rec>
  Status LoadRelations(std::vector<Rec>& records) const;

  const Table* table_ = nullptr;
  fw::Ctx ctx_;
  std::vector<std::string> conditions_;
  std::vector<Value> args_;
  std::vector<std::string> fields_;
  std::string order_;
  std::optional<std::int64_t> limit_;
  std::optional<std::int64_t> offset_;
  bool lock_ = false;
  bool with_all_ = false;
};

// Loads the relations of `records` (and theirs, recursively).
template <Record Rec>
Status LoadRelations(const fw::Ctx& ctx, std::vector<Rec>& records);

namespace detail {

template <Record R>
std::vector<std::string> RelatedColumns(const Table& table, std::string_view key_column) {
  std::vector<std::string> out;
  for (auto& c : RecordColumns<R>()) {
    if (table.Has(c)) out.push_back(std::move(c));
  }
  if (std::find(out.begin(), out.end(), key_column) == out.end()) {
    out.emplace_back(key_column);
  }
  return out;
}

template <class Rec>
std::vector<Value> DistinctKeys(const std::vector<Rec>& records, auto key) {
  std::vector<Value> keys;
  std::unordered_set<std::int64_t> seen;
  for (const auto& r : records) {
    const auto k = static_cast<std::int64_t>(r.*key);
    if (k != 0 && seen.insert(k).second) keys.emplace_back(k);
  }
  return keys;
}

// Rows of `table` whose `column` is one of `keys`: id = ? for one key, IN (...) for several.
template <Record R>
Result<std::vector<Row>> RelatedRows(const fw::Ctx& ctx, const Table& table,
                                     const std::string& column, std::vector<Value> keys) {
  Query q(table, ctx);
  q = keys.size() == 1 ? q.Where(column, keys.front()) : q.WhereIn(column, std::move(keys));
  return q.Fields(RelatedColumns<R>(table, column)).All();
}

template <class Rec, class R, class K>
Status Load(const fw::Ctx& ctx, std::vector<Rec>& records, const Relation<Rec, R, K>& rel) {
  std::unordered_map<std::int64_t, R> by_id;
  auto keys = DistinctKeys(records, rel.key);
  if (!keys.empty()) {
    auto rows = RelatedRows<R>(ctx, *rel.table, "id", std::move(keys));
    if (!rows) return Fail(rows.error());
    std::vector<R> related;
    related.reserve(rows->size());
    for (const auto& row : *rows) related.push_back(FromRow<R>(row));
    FW_TRY(LoadRelations(ctx, related));
    for (std::size_t i = 0; i < related.size(); ++i) {
      by_id.emplace((*rows)[i].Int("id"), std::move(related[i]));
    }
  }
  for (auto& r : records) {
    auto it = by_id.find(static_cast<std::int64_t>(r.*(rel.key)));
    // A missing or soft-deleted related row leaves a zero-valued record.
    r.*(rel.member) = it != by_id.end() ? it->second : R{};
  }
  return Ok();
}

template <class Rec, class R, class K>
Status Load(const fw::Ctx& ctx, std::vector<Rec>& records, const ManyRelation<Rec, R, K>& rel) {
  std::unordered_map<std::int64_t, std::vector<R>> by_key;
  auto keys = DistinctKeys(records, rel.key);
  if (!keys.empty()) {
    auto rows = RelatedRows<R>(ctx, *rel.table, rel.column, std::move(keys));
    if (!rows) return Fail(rows.error());
    std::vector<R> related;
    related.reserve(rows->size());
    for (const auto& row : *rows) related.push_back(FromRow<R>(row));
    FW_TRY(LoadRelations(ctx, related));
    for (std::size_t i = 0; i < related.size(); ++i) {
      by_key[(*rows)[i].Int(rel.column)].push_back(std::move(related[i]));
    }
  }
  for (auto& r : records) {
    auto it = by_key.find(static_cast<std::int64_t>(r.*(rel.key)));
    r.*(rel.member) = it != by_key.end() ? it->second : std::vector<R>{};
  }
  return Ok();
}

}  // namespace detail

template <Record Rec>
Status LoadRelations(const fw::Ctx& ctx, std::vector<Rec>& records) {
  if constexpr (HasRelations<Rec>) {
    if (records.empty()) return Ok();
    Status status = Ok();
    std::apply(
        [&](const auto&... rel) {
          ((status = status ? detail::Load(ctx, records, rel) : status), ...);
        },
        Rec::Relations());
    return status;
  } else {
    (void)ctx;
    (void)records;
    return Ok();
  }
}

template <Record Rec>
Status Query::LoadRelations(std::vector<Rec>& records) const {
  if (!with_all_) return Ok();
  return fw::db::LoadRelations(ctx_, records);
}

template <Record Rec>
Result<std::vector<Rec>> Query::AllAs() const {
  auto rows = Select(RecordColumns<Rec>());
  if (!rows) return Fail(rows.error());
  std::vector<Rec> out;
  out.reserve(rows->size());
  for (const auto& row : *rows) out.push_back(FromRow<Rec>(row));
  FW_TRY(LoadRelations(out));
  return out;
}

template <Record Rec>
Result<std::optional<Rec>> Query::OneAs() const {
  auto rows = SelectOne(RecordColumns<Rec>());
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::optional<Rec>();
  std::vector<Rec> one{FromRow<Rec>(rows->front())};
  FW_TRY(LoadRelations(one));
  return std::optional<Rec>(std::move(one.front()));
}

template <Record Rec>
Status Query::Scan(Rec& out) const {
  auto rows = SelectOne(RecordColumns<Rec>());
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return Fail(NoRowsError());
  std::vector<Rec> one{std::move(out)};
  FillFromRow(rows->front(), one.front());
  auto loaded = LoadRelations(one);
  out = std::move(one.front());
  return loaded;
}

template <Record Rec>
Result<Paged<Rec>> Query::CountAndPage() const {
  auto total = Count();
  if (!total) return Fail(total.error());
  Paged<Rec> out;
  out.total = *total;
  if (*total == 0) return out;
  auto list = AllAs<Rec>();
  if (!list) return Fail(list.error());
  out.list = std::move(*list);
  return out;
}

}  // namespace fw::db
