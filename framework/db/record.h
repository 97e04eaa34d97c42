// Mapping between records and rows.
//
// A record readable from rows, or writable as a do record, declares its columns:
//   static auto Columns() { return std::tuple{fw::db::Col("id", &Rec::id), ...}; }
// Read-record members: std::int64_t, int, std::uint64_t, double, bool, std::string (NULL reads
// as zero / empty text) and std::optional<std::string> for a nullable date-time (NULL reads as
// nullopt). Do-record members are std::optional of those: an unset field is left out of the
// statement, a field set to 0 or empty text is written. Table records (do and entity) are not
// written by hand: framework/db/declare.h derives them from the table's one declaration.
// Members are assigned straight from the statement's fetch buffers (ReadRecord), by a plan of
// positions worked out once per statement (PlanColumns).
//
// A read record may also declare relations, loaded by Query::WithAll():
//   static auto Relations() { return std::tuple{fw::db::Rel(&Rec::author, &Rec::author_id, t)}; }
// Rel fills a nested record from the row of `t` whose `id` equals the key member; RelMany fills
// a std::vector of records from the rows of `t` whose `column` equals the key member.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/db/result.h"
#include "framework/db/table.h"
#include "framework/db/value.h"

namespace fw::db {

template <class Rec, class T>
struct ColumnBinding {
  const char* column;
  T Rec::*member;
};

template <class Rec, class T>
constexpr ColumnBinding<Rec, T> Col(const char* column, T Rec::*member) {
  return {column, member};
}

template <class Rec, class R, class K>
struct Relation {
  R Rec::*member;
  K Rec::*key;
  const Table* table;
};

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

template <class Rec, class R, class K>
ManyRelation<Rec, R, K> RelMany(std::vector<R> Rec::*member, K Rec::*key, const Table& table,
                                std::string column) {
  return {member, key, &table, std::move(column)};
}

template <class T>
concept Record = requires {
  T::Columns();
};
template <class T>
concept HasRelations = requires {
  T::Relations();
};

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

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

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
              static_assert(detail::IsOptional<Field>::value,
                            "do-record members are std::optional");
              if (field.has_value()) out.emplace_back(binding.column, detail::ToValue(*field));
            }(),
            ...);
      },
      Do::Columns());
  return out;
}

}  // namespace fw::db
