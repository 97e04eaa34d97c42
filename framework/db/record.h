// Mapping between records and rows.
//
// A record readable from rows, or writable as a do record, declares its columns by the
// column-name record of its table (declare.h), so that every column name is written once, in
// the table's declaration:
//   static auto Columns() {
//     using C = BooksColumns;
//     return std::tuple{fw::db::Col(C::Id, &Rec::id), fw::db::Col(C::Title, &Rec::title)};
//   }
// (`fw::db::Col("id", &Rec::id)`, a name written in place, is for tests and tools.) The record
// then belongs to that table: reading it from another table, or with a column its table lacks,
// is a failure of the statement, and CheckRecord tells the same at start-up.
// Read-record members: std::int64_t, int, std::uint64_t, double, bool, std::string (NULL reads
// as zero / empty text) and std::optional<std::string> for a nullable date-time (NULL reads as
// nullopt). Do-record members are std::optional of those: an unset field is left out of the
// statement, a field set to 0 or empty text is written. Table records (do and entity) are not
// written by hand: framework/db/declare.h derives them from the table's one declaration.
// Members are assigned straight from the statement's fetch buffers (ReadRecord), by a plan of
// positions worked out once per statement (PlanColumns).
//
// A read record may also declare relations, loaded by Query::WithAll():
//   static auto Relations() { return std::tuple{fw::db::Rel(&Rec::author, &Rec::author_id)}; }
// Rel fills a nested record from the row of the nested record's table whose `id` equals the key
// member; RelMany fills a std::vector of records from the rows whose `column` (a column of the
// nested records' table) equals the key member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/core/error.h"
#include "framework/core/traits.h"
#include "framework/db/result.h"
#include "framework/db/table.h"
#include "framework/db/value.h"

namespace fw::db {

template <class Rec, class T>
struct ColumnBinding {
  const char* column;
  T Rec::*member;
  TableOf table;  // the declared table of the column; null for a name written in place
};

// A column of a declared table.
template <class Rec, class T>
constexpr ColumnBinding<Rec, T> Col(ColumnRef column, T Rec::*member) {
  return {column.name, member, column.table};
}
// A column named in place (tests and tools).
template <class Rec, class T>
constexpr ColumnBinding<Rec, T> Col(const char* column, T Rec::*member) {
  return {column, member, nullptr};
}

template <class T>
concept Record = requires {
  T::Columns();
};
template <class T>
concept HasRelations = requires {
  T::Relations();
};

// The declared table of a record's columns (that of its first column), or null when its
// columns are named in place.
template <Record Rec>
TableOf RecordTable() {
  return std::apply(
      [](const auto&... binding) {
        TableOf table = nullptr;
        ((table = table != nullptr ? table : binding.table), ...);
        return table;
      },
      Rec::Columns());
}

template <class Rec, class R, class K>
struct Relation {
  R Rec::*member;
  K Rec::*key;
  const Table* table;  // null: the nested record belongs to no declared table
};

// The nested record `member` is the row of its own table whose `id` equals `key`.
template <class Rec, class R, class K>
Relation<Rec, R, K> Rel(R Rec::*member, K Rec::*key) {
  const TableOf table = RecordTable<R>();
  return {member, key, table != nullptr ? &table() : nullptr};
}
// The same with the related table given (records whose columns are named in place).
template <class Rec, class R, class K>
Relation<Rec, R, K> Rel(R Rec::*member, K Rec::*key, const Table& table) {
  return {member, key, &table};
}

template <class Rec, class R, class K>
struct ManyRelation {
  std::vector<R> Rec::*member;
  K Rec::*key;
  const Table* table;
  std::string column;  // column of `table` holding the key
};

// The nested records are the rows whose `column` equals `key`.
template <class Rec, class R, class K>
ManyRelation<Rec, R, K> RelMany(std::vector<R> Rec::*member, K Rec::*key, ColumnRef column) {
  return {member, key, &column.table(), column.name};
}
template <class Rec, class R, class K>
ManyRelation<Rec, R, K> RelMany(std::vector<R> Rec::*member, K Rec::*key, const Table& table,
                                std::string column) {
  return {member, key, &table, std::move(column)};
}

// Column/value pairs to write, in order.
using Data = std::vector<std::pair<std::string, Value>>;

namespace detail {

template <class T>
void ReadInto(const ResultColumn& c, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out = c.Int() != 0;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out = c.Uint();
  } else if constexpr (std::is_integral_v<T>) {
    out = static_cast<T>(c.Int());
  } else if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(c.Float());
  } else if constexpr (std::is_same_v<T, std::string>) {
    c.AssignText(out);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (c.null()) {
      out.reset();
    } else {
      c.AssignText(out.emplace());
    }
  } else {
    static_assert(sizeof(T) == 0, "unsupported record member type");
  }
}

template <class T>
Value ToValue(const T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    return std::int64_t{v ? 1 : 0};
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    return v;
  } else if constexpr (std::is_integral_v<T>) {
    return static_cast<std::int64_t>(v);
  } else if constexpr (std::is_floating_point_v<T>) {
    return static_cast<double>(v);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return v;
  } else {
    static_assert(sizeof(T) == 0, "unsupported do-record member type");
  }
}

}  // namespace detail

template <Record Rec>
inline constexpr std::size_t kColumnCount = std::tuple_size_v<decltype(Rec::Columns())>;

// Where each declared column of a record is found in a result row: its position in the select
// list, or -1 when the statement does not select it (the member keeps its value). Worked out
// once per statement from the select list, never per row.
template <Record Rec>
using ColumnPlan = std::array<int, kColumnCount<Rec>>;

template <Record Rec>
ColumnPlan<Rec> PlanColumns(const std::vector<std::string>& select_list) {
  ColumnPlan<Rec> plan{};
  std::size_t k = 0;
  std::apply(
      [&](const auto&... binding) {
        (
            [&] {
              plan[k] = -1;
              for (std::size_t p = 0; p < select_list.size(); ++p) {
                if (select_list[p] == binding.column) {
                  plan[k] = static_cast<int>(p);
                  break;
                }
              }
              ++k;
            }(),
            ...);
      },
      Rec::Columns());
  return plan;
}

// Assigns the planned columns of `row` to the record's members; others keep their value.
template <Record Rec>
void ReadRecord(RowView row, const ColumnPlan<Rec>& plan, Rec& out) {
  std::size_t k = 0;
  std::apply(
      [&](const auto&... binding) {
        (
            [&] {
              const int p = plan[k++];
              if (p >= 0 && static_cast<std::size_t>(p) < row.size()) {
                detail::ReadInto(row[static_cast<std::size_t>(p)], out.*(binding.member));
              }
            }(),
            ...);
      },
      Rec::Columns());
}

// The column names a record declares, in order.
template <Record Rec>
std::vector<std::string> RecordColumns() {
  std::vector<std::string> out;
  std::apply([&](const auto&... binding) { (out.emplace_back(binding.column), ...); },
             Rec::Columns());
  return out;
}

// The set fields of a do record as column/value pairs.
template <Record Do>
Data ToData(const Do& record) {
  Data out;
  std::apply(
      [&](const auto&... binding) {
        (
            [&] {
              const auto& field = record.*(binding.member);
              using Field = std::decay_t<decltype(field)>;
              static_assert(fw::IsOptional<Field>::value, "do-record members are std::optional");
              if (field.has_value()) out.emplace_back(binding.column, detail::ToValue(*field));
            }(),
            ...);
      },
      Do::Columns());
  return out;
}

}  // namespace fw::db
