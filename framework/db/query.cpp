/*
 * Builds the SQL text and bound values of single-table statements and runs them in the query's
 * context. A refinement copies the query and changes the copy; condition text goes to conditions_
 * and its values to args_ in the same order, because placeholders are matched by position alone. A
 * refinement that cannot be applied returns no error but leaves a fault in the copy, which Ready()
 * reports when a statement is asked for. Reads pass through Narrowed() first when the query holds
 * text searches, then the text is assembled from the column list, WhereClause() and Tail(). Writes
 * check their values with FitsColumn() and need at least one condition when they change or remove
 * existing rows.
 */
#include "framework/db/query.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "framework/db/column_limits.h"
#include "framework/db/database.h"
#include "framework/db/transaction.h"

namespace fw::db {
namespace {

// Decides whether a selected column is back-quoted: `title` is, while COUNT(1) or a dotted name
// holds other characters and stays as written. Empty text is not plain.
bool IsPlainName(std::string_view s) {
  if (s.empty()) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

// `name`, or `table`.`name` for a qualified name; back-quotes inside are doubled.
std::string Quote(std::string_view name) {
  std::string out;
  // Room for the outer quotes and for one dot, which grows from one character to three.
  out.reserve(name.size() + 4);
  out.push_back('`');
  for (char c : name) {
    // A dot closes one quoted part and opens the next, so book.id becomes `book`.`id`.
    if (c == '.') {
      out += "`.`";
    } else if (c == '`') {
      out += "``";
    } else {
      out.push_back(c);
    }
  }
  out.push_back('`');
  return out;
}

Error Refused(const char* what) {
  return Error::Database(std::string(what) + " refused: the statement has no condition");
}

Error NoTable() {
  return Error::Database("the query is bound to no table");
}

}  // namespace

namespace detail {

Error UnknownColumn(const Table& table, std::string_view column) {
  return Error::Database("`" + std::string(column) +
                         "` of the read record is not a column of table `" + table.name + "`");
}

}  // namespace detail

// The text must hold exactly as many ? marks as there are values, in the same order; nothing here
// checks it. WhereClause() joins the texts with AND, so a text with an OR of its own needs
// parentheses already.
Query Query::AddCondition(std::string text, std::vector<Value> args) const {
  Query q = *this;
  q.conditions_.push_back(std::move(text));
  for (auto& a : args) q.args_.push_back(std::move(a));
  return q;
}

Query Query::Where(std::string_view column, Value v) const {
  // In SQL `= NULL` is true for no row, so a null value has to become IS NULL.
  if (std::holds_alternative<std::monostate>(v)) return WhereNull(column);
  return AddCondition(Quote(column) + " = ?", {std::move(v)});
}

Query Query::WherePri(Value id) const {
  return Where("id", std::move(id));
}

Query Query::WhereRaw(std::string condition, std::vector<Value> args) const {
  // The parentheses keep an OR inside the condition together: without them, a = 1 OR b = 2 joined
  // with AND c = 3 would let rows with a = 1 past the last condition.
  return AddCondition("(" + condition + ")", std::move(args));
}

Query Query::WhereIn(std::string_view column, std::vector<Value> values) const {
  // IN () is a syntax error in MySQL. The false condition matches no row and still counts as a
  // condition, so an update or delete over an empty list is sent and changes nothing.
  if (values.empty()) return AddCondition("1 = 0", {});
  std::string text = Quote(column) + " IN (";
  for (std::size_t i = 0; i < values.size(); ++i) text += i == 0 ? "?" : ", ?";
  text += ")";
  return AddCondition(std::move(text), std::move(values));
}

Query Query::WhereGT(std::string_view column, Value v) const {
  return AddCondition(Quote(column) + " > ?", {std::move(v)});
}

Query Query::WhereGTE(std::string_view column, Value v) const {
  return AddCondition(Quote(column) + " >= ?", {std::move(v)});
}

// A null value is bound as it is: != NULL is true for no row, and a row whose column is NULL does
// not match != with another value either.
Query Query::WhereNot(std::string_view column, Value v) const {
  return AddCondition(Quote(column) + " != ?", {std::move(v)});
}

Query Query::WhereLT(std::string_view column, Value v) const {
  return AddCondition(Quote(column) + " < ?", {std::move(v)});
}

Query Query::WhereNull(std::string_view column) const {
  return AddCondition(Quote(column) + " IS NULL", {});
}

Query Query::WhereLike(std::string_view column, std::string pattern) const {
  return AddCondition(Quote(column) + " LIKE ?", {std::move(pattern)});
}

Query Query::WhereContains(std::string_view column, std::string_view text) const {
  std::string pattern;
  pattern.reserve(text.size() + 2);
  pattern += '%';
  pattern += text;
  pattern += '%';
  return WhereLike(column, std::move(pattern));
}

Query Query::WhereContains(std::string_view column, std::string_view text,
                           const TextIndex& index) const {
  // The LIKE is added first and stays in the statement, so the grams only ever narrow its rows and
  // can be left out without changing the result.
  Query q = WhereContains(column, text);
  // The narrowing condition is put on `id`, so the table must have one. An earlier fault is kept,
  // since it is the first cause.
  if (index.grams == nullptr || index.key == nullptr || table_ == nullptr || !table_->Has("id")) {
    if (!q.fault_) q.fault_ = Error::Database("a text index of no table, or of a table without id");
    return q;
  }
  // A text that yields no grams registers no search, and the LIKE works alone.
  auto grams = text_index::GramsOf(text);
  if (!grams.empty()) q.searches_.push_back({.index = index, .grams = std::move(grams)});
  return q;
}

// For each search, counts how many rows its grams have, lets text_index::Narrowing choose the
// grams worth using, and adds for each chosen one a condition that `id` is among the keys stored
// for that gram.
Result<Query> Query::Narrowed() const {
  if (searches_.empty()) return *this;
  Query q = *this;
  // The result must hold no search: BuildSelect, Exists and Count call themselves on it, and a
  // search left in place would make them narrow again without end.
  q.searches_.clear();
  for (const auto& search : searches_) {
    const Table& grams = search.index.grams();
    std::vector<std::size_t> chosen;
    if (search.index.probe) {
      const std::vector<Value> args(search.grams.begin(), search.grams.end());
      std::vector<std::int64_t> rows(search.grams.size(), 0);
      std::int64_t table_rows = 0;
      // The probe answers one row: the table's count first, then one count per gram in the order
      // they were bound, hence row[i + 1] for gram i.
      auto count = [&](std::int64_t cap) -> Status {
        auto counted = Run(text_index::ProbeSql(table_->name, grams.name, search.index.gram,
                                                search.grams.size(), cap),
                           args, [&](RowView row) {
                             table_rows = row[0].Int();
                             for (std::size_t i = 0; i < rows.size(); ++i) {
                               rows[i] = row[i + 1].Int();
                             }
                           });
        if (!counted) return Fail(counted.error());
        return Ok();
      };
      std::int64_t cap = text_index::kFirstProbeCap;
      FW_TRY(count(cap));
      // When CountAgain asks for it, the same grams are counted once more under the other cap. The
      // second run overwrites table_rows and rows, and `cap` must change with them, because
      // Narrowing is given the cap its counts were taken under.
      if (text_index::CountAgain(table_rows, rows, cap)) {
        cap = text_index::kProbeCap;
        FW_TRY(count(cap));
      }
      chosen = text_index::Narrowing(table_rows, rows, cap);
    } else {
      // Without a probe no count is made and all grams are used.
      for (std::size_t i = 0; i < search.grams.size(); ++i) chosen.push_back(i);
    }
    for (std::size_t i : chosen) {
      // The conditions are joined with AND, so a row must be listed under all chosen grams. They
      // come after the existing conditions, and so do their values.
      q = q.WhereInSelect("id", Query(grams, ctx_).Where(search.index.gram, search.grams[i]),
                          search.index.key);
    }
  }
  return q;
}

// Only the conditions of `sub` enter the text; its order, window, lock and field list do not. With
// column book_id, selected id and a sub-query on `book` where shelf is 3, the text is `book_id` IN
// (SELECT `id` FROM `book` WHERE `shelf` = ?) and 3 is appended to the values. Text searches of
// `sub` take part through their LIKE, without the gram conditions.
Query Query::WhereInSelect(std::string_view column, const Query& sub,
                           std::string_view selected) const {
  if (sub.table_ == nullptr) {
    Query q = *this;
    q.fault_ = NoTable();
    return q;
  }
  Query q = AddCondition(Quote(column) + " IN (SELECT " + Quote(selected) + " FROM " +
                             Quote(sub.table_->name) + sub.WhereClause() + ")",
                         sub.args_);
  // The sub-query's fault moves to the outer query; otherwise a statement would be sent with a
  // condition of `sub` lacking.
  if (sub.fault_ && !q.fault_) q.fault_ = sub.fault_;
  return q;
}

Query Query::CountBySum(const Query& rows, std::string_view column) const {
  Query q = *this;
  if (rows.table_ == nullptr) {
    if (!q.fault_) q.fault_ = NoTable();
    return q;
  }
  if (rows.fault_ && !q.fault_) q.fault_ = rows.fault_;
  // Two calls give (SELECT ...) + (SELECT ...). SUM over no rows is NULL, which would make the
  // whole sum NULL, so COALESCE turns it into 0.
  if (!q.count_sums_.empty()) q.count_sums_ += " + ";
  q.count_sums_ += "(SELECT COALESCE(SUM(" + Quote(column) + "), 0) FROM " +
                   Quote(rows.table_->name) + rows.WhereClause() + ")";
  // Kept apart from args_: the counter statement does not contain this query's own conditions, so
  // their values must not be bound to it.
  for (const auto& a : rows.args_) q.count_args_.push_back(a);
  return q;
}

// A second call replaces the list, unlike Order, which adds to it.
Query Query::Fields(std::vector<std::string> columns) const {
  Query q = *this;
  q.fields_ = std::move(columns);
  return q;
}

Query Query::Order(std::string expression) const {
  Query q = *this;
  if (!q.order_.empty()) q.order_ += ", ";
  q.order_ += expression;
  return q;
}

Query Query::OrderBy(std::string_view column, Direction direction) const {
  // An ordering cannot be bound as a value and goes into the text, so only a name the table knows
  // is accepted.
  if (table_ == nullptr || !table_->Has(column)) {
    Query q = *this;
    if (!q.fault_) {
      q.fault_ = Error::Database("unknown column for ordering: " + std::string(column));
    }
    return q;
  }
  return Order(Quote(column) + (direction == kDesc ? " DESC" : " ASC"));
}

// The other methods read table_ without a check of their own, so a statement has to pass here
// first.
Status Query::Ready() const {
  if (table_ == nullptr) return Fail(NoTable());
  if (fault_) return Fail(*fault_);
  return Ok();
}

// Page 3 of size 20 skips 2 pages: the offset is 40 and the statement ends in LIMIT 40, 20, both
// bound.
Query Query::Page(std::int64_t page, std::int64_t size) const {
  Query q = *this;
  // An earlier window is dropped first, so that size 0 reads all rows whatever was set before.
  q.limit_.reset();
  q.offset_.reset();
  if (size == 0) return q;
  q.limit_ = size;
  // (page - 1) * size without signed overflow: a window past the largest offset starts at the
  // largest offset, which no table reaches (an empty page).
  const std::int64_t skipped = std::max<std::int64_t>(page, 1) - 1;
  std::int64_t offset = 0;
  if (__builtin_mul_overflow(skipped, size, &offset)) {
    offset = size > 0 ? std::numeric_limits<std::int64_t>::max() : -1;
  }
  // A negative size with page 3, say -5, gives -10 and leaves the offset unset. limit_ stays
  // negative, and UnnarrowedSelect refuses the read.
  if (offset >= 0) q.offset_ = offset;
  return q;
}

Query Query::Limit(std::int64_t n) const {
  Query q = *this;
  q.limit_ = n;
  // An offset left by an earlier Page would otherwise skip rows of the new window.
  q.offset_.reset();
  return q;
}

// On a query with Page(3, 20) the offset 40 stays, so this reads the 41st row, the first of that
// page.
Query Query::First() const {
  Query q = *this;
  q.limit_ = 1;
  return q;
}

Query Query::LockUpdate() const {
  Query q = *this;
  q.lock_ = true;
  return q;
}

Query Query::DeferredPage() const {
  Query q = *this;
  q.deferred_ = true;
  return q;
}

Query Query::WithAll() const {
  Query q = *this;
  q.with_all_ = true;
  return q;
}

// The soft-deletion condition holds no placeholder, so args_ fits the text with or without it.
// Conditions a and b on a soft table give WHERE `deleted_at` IS NULL AND (a AND b).
std::string Query::WhereClause() const {
  std::string user;
  for (std::size_t i = 0; i < conditions_.size(); ++i) {
    if (i > 0) user += " AND ";
    user += conditions_[i];
  }
  const bool soft = table_ != nullptr && table_->soft();
  if (!soft) return user.empty() ? std::string() : " WHERE " + user;
  if (user.empty()) return " WHERE `deleted_at` IS NULL";
  return " WHERE `deleted_at` IS NULL AND (" + user + ")";
}

Result<std::vector<std::string>> Query::SelectColumns(
    const std::vector<std::string>& record_columns, std::string_view record_table) const {
  // An explicit list is taken unchecked, even for a record of another table, since it may hold
  // expressions the table does not know.
  if (!fields_.empty()) return fields_;
  if (!record_table.empty() && record_table != table_->name) {
    return Fail(Error::Database("a record of table `" + std::string(record_table) +
                                "` read from table `" + table_->name + "`"));
  }
  for (const auto& c : record_columns) {
    if (!table_->Has(c)) return Fail(detail::UnknownColumn(*table_, c));
  }
  if (!record_columns.empty()) return record_columns;
  std::vector<std::string> out;
  out.reserve(table_->columns.size());
  for (const auto& c : table_->columns) out.push_back(c.name);
  return out;
}

// The values are appended in the order of the text, offset before limit, so `args` must already
// hold those of the conditions.
std::string Query::Tail(bool with_order, bool with_limit, std::vector<Value>& args) const {
  std::string out;
  if (with_order && !order_.empty()) out += " ORDER BY " + order_;
  if (with_limit && limit_) {
    // Bound, not written into the text: every page of a list is one prepared statement.
    if (offset_) {
      out += " LIMIT ?, ?";
      args.emplace_back(*offset_);
    } else {
      out += " LIMIT ?";
    }
    args.emplace_back(*limit_);
  }
  if (lock_) out += " FOR UPDATE";
  return out;
}

Result<Query::Select> Query::BuildSelect(const std::vector<std::string>& record_columns,
                                         std::string_view record_table) const {
  FW_TRY(Ready());
  if (!searches_.empty()) {
    auto narrowed = Narrowed();
    if (!narrowed) return Fail(narrowed.error());
    // The narrowed query has no searches left, so this goes one level deep and ends in
    // UnnarrowedSelect.
    return narrowed->BuildSelect(record_columns, record_table);
  }
  return UnnarrowedSelect(record_columns, record_table);
}

Result<Query::Select> Query::UnnarrowedSelect(const std::vector<std::string>& record_columns,
                                              std::string_view record_table) const {
  FW_TRY(Ready());
  // The database takes a bound negative LIMIT as a huge unsigned one: refuse it here, as it
  // refuses a negative LIMIT written as text.
  if (limit_ && *limit_ < 0) {
    return Fail(
        Error::Database("LIMIT takes a row count of 0 or more, not " + std::to_string(*limit_)));
  }
  auto columns = SelectColumns(record_columns, record_table);
  if (!columns) return Fail(columns.error());
  Select select;
  select.columns = std::move(*columns);
  select.sql = "SELECT ";
  for (std::size_t i = 0; i < select.columns.size(); ++i) {
    if (i > 0) select.sql += ", ";
    const std::string& c = select.columns[i];
    select.sql += IsPlainName(c) ? Quote(c) : c;
  }
  select.args = args_;
  // A first page skips nothing: the ids-first read would only add a derived table to it.
  if (deferred_ && limit_ && offset_.value_or(0) > 0 && !lock_ && table_->Has("id")) {
    const std::string table = Quote(table_->name);
    // Conditions and window stand only in the inner select, so the values stay in the order
    // conditions, offset, limit. The derived table shows nothing but `id`, which USING merges, so
    // unqualified column names remain unambiguous.
    select.sql += " FROM " + table + " JOIN (SELECT `id` FROM " + table + WhereClause() +
                  Tail(true, true, select.args) + ") AS `page` USING (`id`)";
    // A join does not promise to keep the order of the derived table, so the ordering is repeated
    // outside.
    if (!order_.empty()) select.sql += " ORDER BY " + order_;
    return select;
  }
  select.sql += " FROM " + Quote(table_->name) + WhereClause();
  select.sql += Tail(true, true, select.args);
  return select;
}

Result<Outcome> Query::Run(const std::string& sql, std::span<const Value> args,
                           RowHandler on_row) const {
  // The qualified name is needed: plain Run would find this member again.
  return fw::db::Run(ctx_, sql, args, on_row);
}

Result<std::vector<Row>> Query::SelectRows() const {
  // With no record columns given, the read selects the field list or, without one, all columns of
  // the table.
  auto select = BuildSelect({});
  if (!select) return Fail(select.error());
  auto result = Execute(ctx_, select->sql, select->args);
  if (!result) return Fail(result.error());
  return std::move(result->rows);
}

Result<std::optional<Row>> Query::One() const {
  auto rows = First().SelectRows();
  if (!rows) return Fail(rows.error());
  if (rows->empty()) return std::optional<Row>();
  return std::optional<Row>(std::move(rows->front()));
}

Result<std::vector<Row>> Query::All() const {
  return SelectRows();
}

Result<std::vector<Value>> Query::Array(std::string_view column) const {
  auto select = Fields({std::string(column)}).BuildSelect({});
  if (!select) return Fail(select.error());
  std::vector<Value> out;
  auto outcome = Run(select->sql, select->args, [&](RowView row) {
    out.push_back(row.empty() ? Value{} : row.front().value());
  });
  if (!outcome) return Fail(outcome.error());
  return out;
}

Result<bool> Query::Exists() const {
  FW_TRY(Ready());
  if (!searches_.empty()) {
    auto narrowed = Narrowed();
    if (!narrowed) return Fail(narrowed.error());
    return narrowed->Exists();
  }
  // Order and window of the query are left out: one matching row is enough to answer.
  const std::string sql = "SELECT 1 FROM " + Quote(table_->name) + WhereClause() + " LIMIT 1" +
                          (lock_ ? " FOR UPDATE" : "");
  // No row handler is passed; the number of rows in the outcome is the answer.
  auto outcome = Run(sql, args_);
  if (!outcome) return Fail(outcome.error());
  return outcome->rows > 0;
}

std::string Query::CountStatement(std::vector<Value>& args) const {
  if (!count_sums_.empty()) {
    args.insert(args.end(), count_args_.begin(), count_args_.end());
    // The sum of counters is a DECIMAL: read as a whole number (the counters are).
    return "SELECT CAST(" + count_sums_ + " AS SIGNED)";
  }
  args.insert(args.end(), args_.begin(), args_.end());
  // Both flags are false, so all Tail can add is FOR UPDATE of a locking query.
  return "SELECT COUNT(1) FROM " + Quote(table_->name) + WhereClause() + Tail(false, false, args);
}

void Query::AppendSearches(std::string& key) const {
  // The grams looked up are chosen per statement from the gram tables' counts and only narrow
  // the rows the LIKE (in the statement already) decides: the key names each search's index and
  // grams, without a statement to choose them.
  for (const auto& search : searches_) {
    // Lengths stand before the table name and the grams, so that neighbouring texts cannot run
    // together into the same key.
    const Table& grams = search.index.grams();
    key += "\x1fsearch:" + std::to_string(grams.name.size()) + ':' + grams.name + ':' +
           search.index.gram + ':' + search.index.key;
    for (const auto& gram : search.grams) key += '\x1f' + std::to_string(gram.size()) + ':' + gram;
  }
}

std::string Query::KeyOf(const std::string& sql, std::span<const Value> args, bool relations) {
  // The text with its length, then each value with its kind (and a text's length): no two
  // different statements give the same key.
  std::string key = std::to_string(sql.size()) + ":" + sql;
  // For SELECT 1 with the integer 5 and the text ab, the key is 8:SELECT 1, then i5, then s2:ab,
  // each value after a 0x1f byte. The kind letter keeps the integer 1 (i1) apart from the text 1
  // (s1:1).
  for (const Value& v : args) {
    key += '\x1f';
    if (const auto* i = std::get_if<std::int64_t>(&v)) {
      key += 'i' + std::to_string(*i);
    } else if (const auto* u = std::get_if<std::uint64_t>(&v)) {
      key += 'u' + std::to_string(*u);
    } else if (const auto* d = std::get_if<double>(&v)) {
      char buffer[32];
      // Without a precision, to_chars writes the shortest text that reads back as the same double,
      // so different numbers give different keys; 32 bytes hold the longest one.
      const auto end = std::to_chars(buffer, buffer + sizeof buffer, *d).ptr;
      key += 'd';
      key.append(buffer, end);
    } else if (const auto* text = std::get_if<std::string>(&v)) {
      key += 's' + std::to_string(text->size()) + ':' + *text;
    } else {
      key += 'n';
    }
  }
  if (relations) key += "\x1frelations";
  return key;
}

Result<std::string> Query::CountKey() const {
  FW_TRY(Ready());
  std::vector<Value> args;
  const std::string sql = CountStatement(args);
  std::string key = KeyOf(sql, args, false);
  // Counted by counters, the statement is the whole count: no search is run.
  if (count_sums_.empty()) AppendSearches(key);
  return key;
}

Result<std::int64_t> Query::Count() const {
  FW_TRY(Ready());
  // When counters answer the count, the searches are not narrowed, which saves the probe
  // statements.
  if (!searches_.empty() && count_sums_.empty()) {
    auto narrowed = Narrowed();
    if (!narrowed) return Fail(narrowed.error());
    return narrowed->Count();
  }
  std::vector<Value> args;
  const std::string sql = CountStatement(args);
  std::int64_t count = 0;
  auto outcome = Run(sql, args, [&](RowView row) {
    if (!row.empty()) count = row.front().Int();
  });
  if (!outcome) return Fail(outcome.error());
  return count;
}

Status Query::FitsColumn(std::string_view column, const Value& value) const {
  const Database* database = ctx_.database();
  const ColumnLimits* limits = database != nullptr ? database->column_limits() : nullptr;
  // Without a database, its limits or a table there is nothing to compare with, and the value
  // passes.
  if (limits == nullptr || table_ == nullptr) return Ok();
  return limits->Check(table_->name, column, value);
}

Status Query::FitsData(const Data& data) const {
  for (const auto& [column, value] : data) FW_TRY(FitsColumn(column, value));
  return Ok();
}

Result<std::int64_t> Query::InsertData(Data data) const {
  FW_TRY(Ready());
  std::string columns;
  std::string marks;
  std::vector<Value> args;
  bool created = false;
  bool updated = false;
  // Column names, marks and values grow together, so the n-th mark belongs to the n-th column and
  // value.
  auto add = [&](const std::string& column, Value v) {
    if (!columns.empty()) {
      columns += ", ";
      marks += ", ";
    }
    columns += Quote(column);
    marks += "?";
    args.push_back(std::move(v));
  };
  for (auto& [column, value] : data) {
    // New rows are live; only known columns are written.
    if (column == "deleted_at" || !table_->Has(column)) continue;
    created = created || column == "created_at";
    updated = updated || column == "updated_at";
    // A value that does not fit ends the insert here, before anything is sent.
    FW_TRY(FitsColumn(column, value));
    add(column, std::move(value));
  }
  // Taken once, so that `created_at` and `updated_at` of a new row are equal when both are filled
  // in here.
  const std::string now = NowText();
  if (table_->has_created() && !created) add("created_at", now);
  if (table_->has_updated() && !updated) add("updated_at", now);
  const std::string sql =
      "INSERT INTO " + Quote(table_->name) + " (" + columns + ") VALUES (" + marks + ")";
  auto result = Run(sql, args);
  if (!result) return Fail(result.error());
  return result->insert_id;
}

Result<std::uint64_t> Query::InsertManyData(std::vector<Data> rows) const {
  FW_TRY(Ready());
  if (rows.empty()) return std::uint64_t{0};
  // The column list comes from the first row; every other row must name the same columns in
  // the same order (do records list their set fields in column order).
  std::vector<std::string> names;
  for (const auto& [column, value] : rows.front()) {
    if (column == "deleted_at" || !table_->Has(column)) continue;
    names.push_back(column);
  }
  const bool created = std::find(names.begin(), names.end(), "created_at") != names.end();
  const bool updated = std::find(names.begin(), names.end(), "updated_at") != names.end();
  const bool add_created = table_->has_created() && !created;
  const bool add_updated = table_->has_updated() && !updated;
  // The timestamps added here take placeholders in each row too: 8 fields and both timestamps make
  // 10.
  const std::size_t per_row = names.size() + (add_created ? 1 : 0) + (add_updated ? 1 : 0);
  // Must come before the division below, which would otherwise divide by zero.
  if (per_row == 0) return Fail(Error::Database("insert has no column to write"));
  // The protocol numbers a statement's placeholders with 16 bits.
  constexpr std::size_t kMaxPlaceholders = 65535;
  // Dividing avoids an overflow of rows times columns. With 10 values per row, 65535 / 10 allows
  // 6553 rows, and 6554 are refused.
  if (rows.size() > kMaxPlaceholders / per_row) {
    return Fail(Error::Database("insert of " + std::to_string(rows.size()) +
                                " rows exceeds the placeholders of one statement"));
  }

  std::string columns;
  for (const auto& name : names) {
    if (!columns.empty()) columns += ", ";
    columns += Quote(name);
  }
  if (add_created) columns += std::string(columns.empty() ? "" : ", ") + "`created_at`";
  if (add_updated) columns += std::string(columns.empty() ? "" : ", ") + "`updated_at`";

  std::string tuple = "(";
  for (std::size_t i = 0; i < per_row; ++i) tuple += i == 0 ? "?" : ", ?";
  tuple += ")";

  const std::string now = NowText();
  std::vector<Value> args;
  args.reserve(rows.size() * per_row);
  std::string values;
  values.reserve(rows.size() * (tuple.size() + 2));
  for (auto& row : rows) {
    std::size_t at = 0;
    for (auto& [column, value] : row) {
      // This must skip the same columns as the loop that built `names`; otherwise the positions
      // compared below would shift.
      if (column == "deleted_at" || !table_->Has(column)) continue;
      if (at >= names.size() || names[at] != column) {
        return Fail(Error::Database("insert of several rows: every row must set the same fields"));
      }
      FW_TRY(FitsColumn(column, value));
      args.push_back(std::move(value));
      ++at;
    }
    // Catches a row that ends early: its fields matched so far, but later columns would get no
    // value and the following values would move up.
    if (at != names.size()) {
      return Fail(Error::Database("insert of several rows: every row must set the same fields"));
    }
    // Timestamps follow the row's own values, created before updated, just as they were added to
    // the column list.
    if (add_created) args.emplace_back(now);
    if (add_updated) args.emplace_back(now);
    if (!values.empty()) values += ", ";
    values += tuple;
  }
  const std::string sql =
      "INSERT INTO " + Quote(table_->name) + " (" + columns + ") VALUES " + values;
  auto result = Run(sql, args);
  if (!result) return Fail(result.error());
  return result->affected;
}

Result<std::uint64_t> Query::RunUpdate(const std::string& set_list, std::vector<Value> set_args,
                                       const char* what) const {
  FW_TRY(Ready());
  // Looks at the caller's conditions only. The soft-deletion condition is added later by
  // WhereClause() and does not count, so a whole soft table cannot be updated by accident.
  if (conditions_.empty()) return Fail(Refused(what));
  const std::string sql = "UPDATE " + Quote(table_->name) + " SET " + set_list + WhereClause();
  // SET stands before WHERE in the text, so its values come first and those of the conditions
  // after them.
  for (const auto& a : args_) set_args.push_back(a);
  auto result = Run(sql, set_args);
  if (!result) return Fail(result.error());
  return result->affected;
}

Result<std::uint64_t> Query::UpdateData(Data data) const {
  FW_TRY(Ready());
  if (conditions_.empty()) return Fail(Refused("update"));
  std::string set_list;
  std::vector<Value> args;
  bool updated = false;
  for (auto& [column, value] : data) {
    // `created_at` and columns the table lacks are dropped without an error. `deleted_at` is not
    // dropped here, unlike in InsertData.
    if (column == "created_at" || !table_->Has(column)) continue;
    updated = updated || column == "updated_at";
    FW_TRY(FitsColumn(column, value));
    if (!set_list.empty()) set_list += ", ";
    set_list += Quote(column) + " = ?";
    args.push_back(std::move(value));
  }
  // Checked before the timestamp is added: otherwise an update whose columns were all dropped
  // would still change `updated_at`, and the list would begin with a comma.
  if (set_list.empty()) return Fail(Error::Database("update has no column to set"));
  if (!updated) StampUpdated(set_list, args);
  return RunUpdate(set_list, std::move(args), "update");
}

// The text begins with a comma, so `set_list` must already hold an assignment.
void Query::StampUpdated(std::string& set_list, std::vector<Value>& args) const {
  if (!table_->has_updated()) return;
  set_list += ", `updated_at` = ?";
  args.emplace_back(NowText());
}

// Adding 2 to `stock` gives `stock` = `stock` + ?. The database computes the new value from the
// row itself, so concurrent steps do not overwrite one another as a read followed by a write
// could. `sign` goes into the text as it is; the two callers pass only + and -.
Result<std::uint64_t> Query::Step(std::string_view column, std::string_view sign,
                                  std::int64_t n) const {
  FW_TRY(Ready());
  std::string set_list = Quote(column) + " = " + Quote(column) + " " + std::string(sign) + " ?";
  std::vector<Value> args{n};
  StampUpdated(set_list, args);
  return RunUpdate(set_list, std::move(args), "update");
}

Result<std::uint64_t> Query::Increment(std::string_view column, std::int64_t n) const {
  return Step(column, "+", n);
}

Result<std::uint64_t> Query::Decrement(std::string_view column, std::int64_t n) const {
  return Step(column, "-", n);
}

Result<std::uint64_t> Query::Delete() const {
  FW_TRY(Ready());
  if (conditions_.empty()) return Fail(Refused("delete"));
  // RunUpdate matches only rows not yet deleted, so a second delete changes 0 rows and the first
  // time stays. `updated_at` is not set by a soft delete.
  if (table_->soft()) return RunUpdate("`deleted_at` = ?", {NowText()}, "delete");
  const std::string sql = "DELETE FROM " + Quote(table_->name) + WhereClause();
  auto result = Run(sql, args_);
  if (!result) return Fail(result.error());
  return result->affected;
}

}  // namespace fw::db
