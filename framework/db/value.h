// Values bound to and read from statements, result rows, and the errors the layer reports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "framework/core/error.h"

namespace fw::db {

// A bound parameter or a column value. std::monostate is SQL NULL.
using Value = std::variant<std::monostate, std::int64_t, std::uint64_t, double, std::string>;

// Date-times are passed and returned as text "YYYY-MM-DD HH:MM:SS" in UTC: every connection
// sets its session time zone to +00:00, so what is written is what is read back.
std::string NowText();

// One result row: the column names (shared by all rows of a result) and the values.
class Row {
 public:
  Row() = default;
  Row(std::shared_ptr<const std::vector<std::string>> columns, std::vector<Value> values)
      : columns_(std::move(columns)), values_(std::move(values)) {}

  // The value of `column`, or null when the row has no such column.
  [[nodiscard]] const Value* Find(std::string_view column) const;
  [[nodiscard]] std::size_t size() const { return values_.size(); }
  [[nodiscard]] const std::vector<std::string>& columns() const;
  [[nodiscard]] const std::vector<Value>& values() const { return values_; }

  // Typed reads; a missing column or NULL reads as 0 / empty text.
  [[nodiscard]] std::int64_t Int(std::string_view column) const;
  [[nodiscard]] std::uint64_t Uint(std::string_view column) const;
  [[nodiscard]] double Float(std::string_view column) const;
  [[nodiscard]] std::string Text(std::string_view column) const;
  // True for NULL and for a missing column.
  [[nodiscard]] bool IsNull(std::string_view column) const;

 private:
  std::shared_ptr<const std::vector<std::string>> columns_;
  std::vector<Value> values_;
};

// Conversions of one value; NULL gives 0 / empty text, text is parsed as a number.
std::int64_t ToInt(const Value& v);
std::uint64_t ToUint(const Value& v);
double ToFloat(const Value& v);
std::string ToText(const Value& v);

// The error of a read into a prepared record that found no row.
Error NoRowsError();
bool IsNoRows(const Error& e);
// MySQL errno 1062: a unique key refused the row.
bool IsDuplicateKey(const Error& e);
// MySQL errno 1213 (deadlock; on a Galera cluster also a transaction that lost certification to
// another node's commit) or 1205 (lock wait timeout): the transaction it met cannot commit as
// it stands, and running the whole unit of work again may succeed.
bool IsTransactionConflict(int native);
// Driver errors that mean the connection itself is unusable (server gone, lost, killed, ...).
bool IsConnectionError(int native);

}  // namespace fw::db
