// Statements on one table, built by refinement.
//
// A Query is immutable: every refinement returns a new Query, so a partly built query can be
// the base of several statements. Rules applied to every statement:
// - a table with `deleted_at` gets `deleted_at` IS NULL on every read, count, exists, update and
//   delete (the other conditions in parentheses); Delete() then only sets `deleted_at`;
// - Insert sets `created_at` / `updated_at` where the table has them and the record does not;
//   Update, Increment and Decrement set `updated_at`; `created_at` is never changed by them;
// - an update or delete without any condition is refused and not sent;
// - identifiers are back-quoted; values, LIMIT and OFFSET included, are always bound, so one
//   statement text serves every value and every page.
// Reads into records bind the result columns straight into the record's members (no
// intermediate values); One() and All() give generic rows, for tools and tests.
// Statements run on the context's unit of work when it carries one, else on a connection
// leased for the one statement.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/db/record.h"
#include "framework/db/result.h"
#include "framework/db/table.h"
#include "framework/db/text_index.h"
#include "framework/db/value.h"

namespace fw::db {

// The direction of an ordering.
enum class Direction { kAsc, kDesc };
inline constexpr Direction kAsc = Direction::kAsc;
inline constexpr Direction kDesc = Direction::kDesc;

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
  // Condition text written in code, for what the conditions below cannot say.
  [[nodiscard]] Query WhereRaw(std::string condition, std::vector<Value> args = {}) const;
  // column IN (?, ...); an empty list matches nothing.
  [[nodiscard]] Query WhereIn(std::string_view column, std::vector<Value> values) const;
  [[nodiscard]] Query WhereGT(std::string_view column, Value v) const;
  [[nodiscard]] Query WhereGTE(std::string_view column, Value v) const;
  [[nodiscard]] Query WhereLT(std::string_view column, Value v) const;
  [[nodiscard]] Query WhereNot(std::string_view column, Value v) const;  // column != ?
  [[nodiscard]] Query WhereNull(std::string_view column) const;
  // column LIKE ?; the caller builds the pattern, `%` and `_` stay wildcards.
  [[nodiscard]] Query WhereLike(std::string_view column, std::string pattern) const;
  // column LIKE ? with the pattern "%" + text + "%": the column contains `text`, in which `%`
  // and `_` keep their wildcard meaning.
  [[nodiscard]] Query WhereContains(std::string_view column, std::string_view text) const;
  // The same rows, found through the column's gram index (text_index.h): the row's key must be
  // among the keys of one or two grams of the text, and the row's own LIKE decides. Before each
  // statement of the query one more statement counts the grams' rows; grams too common to pay
  // (and a text the index cannot narrow) leave the LIKE alone.
  [[nodiscard]] Query WhereContains(std::string_view column, std::string_view text,
                                    const TextIndex& index) const;
  // column IN (SELECT selected FROM <sub's table> WHERE <sub's conditions>), with the sub-query's
  // soft-deletion rule and its values bound: one statement instead of two.
  [[nodiscard]] Query WhereInSelect(std::string_view column, const Query& sub,
                                    std::string_view selected) const;

  // Columns to select (plain names are back-quoted, anything else is taken as written).
  // Default: the target record's columns, or all columns of the table.
  [[nodiscard]] Query Fields(std::vector<std::string> columns) const;
  // ORDER BY a column of the table, ascending or descending; several calls are joined with ", "
  // in call order. A column the table lacks (a request's text never reaches here unchecked)
  // makes every statement of the query fail.
  [[nodiscard]] Query OrderBy(std::string_view column, Direction direction = kAsc) const;
  // ORDER BY an expression written in code that is not a plain column (tools and tests).
  [[nodiscard]] Query Order(std::string expression) const;
  // page <= 0 counts as 1; size 0: no LIMIT (all rows); LIMIT offset, size otherwise. A window
  // beyond the largest offset is an empty page (never a wrapped one); a negative size makes the
  // read fail.
  [[nodiscard]] Query Page(std::int64_t page, std::int64_t size) const;
  [[nodiscard]] Query Limit(std::int64_t n) const;
  [[nodiscard]] Query LockUpdate() const;  // FOR UPDATE
  // A read of a row window (Page, Limit) finds the window's ids first, alone, and then reads
  // only those rows (a deferred join: SELECT ... FROM t JOIN (SELECT id FROM t WHERE ... ORDER
  // BY ... LIMIT ?, ?) AS page USING (id) ORDER BY ...). The ids come from an index that holds
  // the conditions' and the order's columns without touching a row, so a deep page walks index
  // entries before its rows instead of whole rows. The first page (offset 0) is read directly:
  // it skips nothing, and the derived table would only cost. Without an order, rows come in
  // the order of the index that finds them, the same either way (the one index of the
  // conditions). No effect on a read without a window, on a locking read, or on a table without
  // `id`.
  [[nodiscard]] Query DeferredPage() const;
  // Also load the relations of the target record (one statement per relation).
  [[nodiscard]] Query WithAll() const;
  // The rows of this query are counted by counters kept beside them: Count() (and so
  // CountAndPage) answers the sum of `column` over the rows of `rows`, instead of counting this
  // query's rows. Several calls add their sums. The caller vouches that the counters equal the
  // count (kept in the units of work that change the rows).
  [[nodiscard]] Query CountBySum(const Query& rows, std::string_view column) const;

  // Generic rows (tools, tests, rows whose shape is not a record).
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
  // The same, each value read as T (NULL as 0 / empty text): Array<std::int64_t>("book_id").
  template <class T>
  [[nodiscard]] Result<std::vector<T>> Array(std::string_view column) const;
  // Each matching row read into a fresh record and handed to `sink(Rec&&, RowView)`; the row
  // view also shows the selected columns the record does not hold. No relations are loaded.
  // Rows are still arriving while the sink runs: it must not run statements itself.
  template <Record Rec, class Sink>
  [[nodiscard]] Status ForEach(Sink&& sink) const;
  [[nodiscard]] Result<bool> Exists() const;         // SELECT 1 ... LIMIT 1
  [[nodiscard]] Result<std::int64_t> Count() const;  // SELECT COUNT(1), no order or limit

  template <Record Do>
  [[nodiscard]] Result<std::int64_t> Insert(const Do& data) const {
    return InsertData(ToData(data));
  }
  // One INSERT of several rows (VALUES (...), (...)), all values bound; every row must set the
  // same fields. No rows: nothing is sent. Returns the number of rows written, not their ids:
  // those are not the first id plus the row's place (a Galera cluster steps ids by its node
  // count), so a caller that needs them reads them back by the rows' own columns.
  template <Record Do>
  [[nodiscard]] Result<std::uint64_t> InsertMany(std::span<const Do> rows) const {
    std::vector<Data> data;
    data.reserve(rows.size());
    for (const auto& row : rows) data.push_back(ToData(row));
    return InsertManyData(std::move(data));
  }
  template <Record Do>
  [[nodiscard]] Result<std::uint64_t> Update(const Do& data) const {
    return UpdateData(ToData(data));
  }
  // Whether every set field of `data` fits its column (the database's ColumnLimits): a
  // validation failure (code 51) otherwise. Services check the record they build from a request
  // before the unit of work that writes it, so that such a value is refused before any
  // statement; Insert and Update check again (and refuse to send it).
  template <class Do>
  [[nodiscard]] Status Fits(const Do& data) const {
    return FitsData(ToData(data));
  }
  [[nodiscard]] Status FitsData(const Data& data) const;
  // Returns the id the database assigned.
  [[nodiscard]] Result<std::int64_t> InsertData(Data data) const;
  [[nodiscard]] Result<std::uint64_t> InsertManyData(std::vector<Data> rows) const;
  // Returns the number of changed rows.
  [[nodiscard]] Result<std::uint64_t> UpdateData(Data data) const;
  [[nodiscard]] Result<std::uint64_t> Increment(std::string_view column, std::int64_t n) const;
  [[nodiscard]] Result<std::uint64_t> Decrement(std::string_view column, std::int64_t n) const;
  // Soft (sets only `deleted_at`) or hard, by the table.
  [[nodiscard]] Result<std::uint64_t> Delete() const;

  // What identifies a read of this query exactly (the keys of kept values): two queries with the
  // same key send the same statement text with the same bound values. CountKey: its count (the
  // table, every condition with its values, sub-queries included; counted by counters: their
  // sum). RowsKey: its read into records of `Rec` (besides: the columns, the order, the window,
  // a lock, whether relations are loaded). A text search adds its index and grams to both; the
  // gram conditions chosen per statement are left out (they only narrow the rows the LIKE,
  // in the key, decides), so a key costs no statement. Fails where the statement would (no
  // table, an unknown column).
  [[nodiscard]] Result<std::string> CountKey() const;
  template <Record Rec>
  [[nodiscard]] Result<std::string> RowsKey() const;

  [[nodiscard]] const Table* table() const { return table_; }
  [[nodiscard]] const fw::Ctx& ctx() const { return ctx_; }
  // The row window as it will be bound (LIMIT offset, size), when there is one.
  [[nodiscard]] std::optional<std::int64_t> limit() const { return limit_; }
  [[nodiscard]] std::optional<std::int64_t> offset() const { return offset_; }

 private:
  Query AddCondition(std::string text, std::vector<Value> args) const;
  // The query can make statements: it is bound to a table and was built without a fault.
  Status Ready() const;
  // " WHERE ..." with the soft-deletion condition, or empty text.
  std::string WhereClause() const;
  // The columns a read selects: the field list, else the record's columns, else all columns of
  // the table. A record of another table (`record_table`, empty when its columns are named in
  // place), or one with a column the table lacks, is refused: its members would read as zeros.
  Result<std::vector<std::string>> SelectColumns(const std::vector<std::string>& record_columns,
                                                 std::string_view record_table) const;
  // ORDER BY, LIMIT ?, ? (its values appended to `args`) and FOR UPDATE, as asked.
  std::string Tail(bool with_order, bool with_limit, std::vector<Value>& args) const;
  struct Select {
    std::string sql;
    std::vector<Value> args;
    std::vector<std::string> columns;
  };
  Result<Select> BuildSelect(const std::vector<std::string>& record_columns,
                             std::string_view record_table = {}) const;
  // The same statement without the gram conditions of its searches (no statement run to choose
  // them): the one BuildSelect narrows.
  Result<Select> UnnarrowedSelect(const std::vector<std::string>& record_columns,
                                  std::string_view record_table = {}) const;
  // The statement Count() runs, its values appended to `args`: SELECT COUNT(1) of the conditions
  // (before a search narrows it), or the sum of the counters.
  std::string CountStatement(std::vector<Value>& args) const;
  // The searches' indexes and grams, appended to a key.
  void AppendSearches(std::string& key) const;
  static std::string KeyOf(const std::string& sql, std::span<const Value> args, bool relations);
  // A value written to `column` must fit it (ColumnLimits of the context's database): else a
  // validation failure, before any statement.
  Status FitsColumn(std::string_view column, const Value& value) const;
  // Runs a statement of this query (on the unit of work of its context, if any).
  Result<Outcome> Run(const std::string& sql, std::span<const Value> args,
                      RowHandler on_row = {}) const;
  Result<std::vector<Row>> SelectRows() const;
  // The same query reading its first row only (LIMIT 1, the offset kept).
  Query First() const;
  Result<std::uint64_t> RunUpdate(const std::string& set_list, std::vector<Value> set_args,
                                  const char* what) const;
  // A write of a row's values sets its `updated_at` too, when the table has one.
  void StampUpdated(std::string& set_list, std::vector<Value>& args) const;
  // `column` = `column` `sign` n (Increment, Decrement).
  Result<std::uint64_t> Step(std::string_view column, std::string_view sign, std::int64_t n) const;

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
  bool deferred_ = false;
  // Count() as the sum of kept counters: the scalar subqueries added up, and their values.
  std::string count_sums_;
  std::vector<Value> count_args_;
  // Text searches through a gram index whose gram conditions are chosen before each statement
  // (their LIKE is among the conditions already).
  struct TextSearch {
    TextIndex index;
    std::vector<std::string> grams;
  };
  std::vector<TextSearch> searches_;
  // The query with the gram conditions of its searches added (a statement counts the grams'
  // rows first); itself when it has no search.
  Result<Query> Narrowed() const;
  std::optional<Error> fault_;  // a refinement that could not be applied (an unknown column)
};

// Loads the relations of `records` (and theirs, recursively).
template <Record Rec>
Status LoadRelations(const fw::Ctx& ctx, std::vector<Rec>& records);

namespace detail {

Error UnknownColumn(const Table& table, std::string_view column);

// The table a record's columns belong to, empty when they are named in place.
template <Record Rec>
std::string_view RecordTableName() {
  const TableOf table = RecordTable<Rec>();
  return table != nullptr ? std::string_view(table().name) : std::string_view();
}

// The columns read for related records: theirs and the key column; a column the related
// table lacks is refused, as in Query::SelectColumns.
template <Record R>
Result<std::vector<std::string>> RelatedColumns(const Table& table, std::string_view key_column) {
  std::vector<std::string> out = RecordColumns<R>();
  for (const auto& c : out) {
    if (!table.Has(c)) return Fail(UnknownColumn(table, c));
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

// The records of `table` whose `column` is one of `keys` (id = ? for one key, IN (...) for
// several), with their relations, and the value of `column` of each.
template <Record R>
Status ReadRelated(const fw::Ctx& ctx, const Table& table, const std::string& column,
                   std::vector<Value> keys, std::vector<R>& related,
                   std::vector<std::int64_t>& related_keys) {
  Query q(table, ctx);
  q = keys.size() == 1 ? q.Where(column, keys.front()) : q.WhereIn(column, std::move(keys));
  auto read = RelatedColumns<R>(table, column);
  if (!read) return Fail(read.error());
  std::vector<std::string> columns = std::move(*read);
  const auto key_at =
      static_cast<std::size_t>(std::find(columns.begin(), columns.end(), column) - columns.begin());
  FW_TRY(q.Fields(std::move(columns)).template ForEach<R>([&](R&& r, RowView row) {
    related.push_back(std::move(r));
    related_keys.push_back(row[key_at].Int());
  }));
  return LoadRelations(ctx, related);
}

template <class Rec, class R, class K>
Status Load(const fw::Ctx& ctx, std::vector<Rec>& records, const Relation<Rec, R, K>& rel) {
  if (rel.table == nullptr) return Fail(Error::Database("a relation to records of no table"));
  std::unordered_map<std::int64_t, R> by_id;
  auto keys = DistinctKeys(records, rel.key);
  if (!keys.empty()) {
    std::vector<R> related;
    std::vector<std::int64_t> ids;
    FW_TRY(ReadRelated(ctx, *rel.table, "id", std::move(keys), related, ids));
    for (std::size_t i = 0; i < related.size(); ++i) by_id.emplace(ids[i], std::move(related[i]));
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
    std::vector<R> related;
    std::vector<std::int64_t> owners;
    FW_TRY(ReadRelated(ctx, *rel.table, rel.column, std::move(keys), related, owners));
    for (std::size_t i = 0; i < related.size(); ++i) {
      by_key[owners[i]].push_back(std::move(related[i]));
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

template <Record Rec, class Sink>
Status Query::ForEach(Sink&& sink) const {
  auto select = BuildSelect(RecordColumns<Rec>(), detail::RecordTableName<Rec>());
  if (!select) return Fail(select.error());
  const ColumnPlan<Rec> plan = PlanColumns<Rec>(select->columns);
  auto read = [&](RowView row) {
    Rec record{};
    ReadRecord(row, plan, record);
    sink(std::move(record), row);
  };
  auto outcome = Run(select->sql, select->args, read);
  if (!outcome) return Fail(outcome.error());
  return Ok();
}

template <class T>
Result<std::vector<T>> Query::Array(std::string_view column) const {
  auto select = Fields({std::string(column)}).BuildSelect({});
  if (!select) return Fail(select.error());
  std::vector<T> out;
  auto read = [&](RowView row) { detail::ReadInto(row.front(), out.emplace_back()); };
  auto outcome = Run(select->sql, select->args, read);
  if (!outcome) return Fail(outcome.error());
  return out;
}

template <Record Rec>
Result<std::string> Query::RowsKey() const {
  auto select = UnnarrowedSelect(RecordColumns<Rec>(), detail::RecordTableName<Rec>());
  if (!select) return Fail(select.error());
  std::string key = KeyOf(select->sql, select->args, with_all_ && HasRelations<Rec>);
  AppendSearches(key);
  return key;
}

template <Record Rec>
Result<std::vector<Rec>> Query::AllAs() const {
  std::vector<Rec> out;
  FW_TRY(ForEach<Rec>([&](Rec&& r, RowView) { out.push_back(std::move(r)); }));
  FW_TRY(LoadRelations(out));
  return out;
}

template <Record Rec>
Result<std::optional<Rec>> Query::OneAs() const {
  std::vector<Rec> one;
  FW_TRY(First().template ForEach<Rec>([&](Rec&& r, RowView) { one.push_back(std::move(r)); }));
  if (one.empty()) return std::optional<Rec>();
  FW_TRY(LoadRelations(one));
  return std::optional<Rec>(std::move(one.front()));
}

template <Record Rec>
Status Query::Scan(Rec& out) const {
  auto select = First().BuildSelect(RecordColumns<Rec>(), detail::RecordTableName<Rec>());
  if (!select) return Fail(select.error());
  const ColumnPlan<Rec> plan = PlanColumns<Rec>(select->columns);
  auto read = [&](RowView row) { ReadRecord(row, plan, out); };
  auto outcome = Run(select->sql, select->args, read);
  if (!outcome) return Fail(outcome.error());
  if (outcome->rows == 0) return Fail(NoRowsError());
  if constexpr (HasRelations<Rec>) {
    if (with_all_) {
      std::vector<Rec> one{std::move(out)};
      auto loaded = LoadRelations(one);
      out = std::move(one.front());
      return loaded;
    }
  }
  return Ok();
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
