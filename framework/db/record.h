// Mapping between records and rows.
//
// A record readable from rows, or writable as a do record, declares its columns:
//   static auto Columns() { return std::tuple{fw::db::Col("id", &Rec::id), ...}; }
// Read-record members: std::int64_t, int, std::uint64_t, double, bool, std::string (NULL reads
// as zero / empty text) and std::optional<std::string> for a nullable date-time (NULL reads as
// nullopt). Do-record members are std::optional of those: an unset field is left out of the
// statement, a field set to 0 or empty text is written.
//
// A read record may also declare relations, loaded by Query::WithAll():
//   static auto Relations() { return std::tuple{fw::db::Rel(&Rec::author, &Rec::author_id, t)}; }
// Rel fills a nested record from the row of `t` whose `id` equals the key member; RelMany fills
// a std::vector of records from the rows of `t` whose `column` equals the key member.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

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
void ReadInto(const Value& v, T& out) {
  if constexpr (std::is_same_v<T, bool>) {
    out = ToInt(v) != 0;
  } else if constexpr (std::is_same_v<T, std::uint64_t>) {
    out = ToUint(v);
  } else if constexpr (std::is_integral_v<T>) {
    out = static_cast<T>(ToInt(v));
  } else if constexpr (std::is_floating_point_v<T>) {
    out = static_cast<T>(ToFloat(v));
  } else if constexpr (std::is_same_v<T, std::string>) {
    out = ToText(v);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    if (std::holds_alternative<std::monostate>(v)) {
      out.reset();
    } else {
      out = ToText(v);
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

// Assigns the columns present in `row` to the record's members; others keep their value.
template <Record Rec>
void FillFromRow(const Row& row, Rec& out) {
  std::apply(
      [&](const auto&... binding) {
        (
            [&] {
              if (const Value* v = row.Find(binding.column)) {
                detail::ReadInto(*v, out.*(binding.member));
              }
            }(),
            ...);
      },
      Rec::Columns());
}

template <Record Rec>
Rec FromRow(const Row& row) {
  Rec out{};
  FillFromRow(row, out);
  return out;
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
