// The check of a read record against the declaration of its table, run at start-up for the
// records of the system (internal/model/read_records) so that a record whose columns do not
// match its table stops the server before it answers anything.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "framework/core/error.h"
#include "framework/db/record.h"
#include "framework/db/table.h"

namespace fw::db {
namespace detail {

// The name of a type as the compiler spells it ("model::SimpleBook").
template <class T>
constexpr std::string_view TypeName() {
  const std::string_view signature = __PRETTY_FUNCTION__;
  const auto start = signature.find("T = ") + 4;
  const auto end = signature.find_first_of(";]", start);
  return signature.substr(start, end - start);
}

template <class Rec>
Error Mismatch(const std::string& what) {
  return Error::Internal("read record " + std::string(TypeName<Rec>()) + ": " + what);
}

// Whether `key` is one of the record's declared columns.
template <Record Rec, class K>
bool IsColumnMember(K Rec::*key) {
  return std::apply(
      [&](const auto&... binding) {
        bool found = false;
        (
            [&] {
              if constexpr (std::is_same_v<std::decay_t<decltype(binding.member)>, K Rec::*>) {
                found = found || binding.member == key;
              }
            }(),
            ...);
        return found;
      },
      Rec::Columns());
}

}  // namespace detail

template <Record Rec>
Status CheckRecord();

namespace detail {

template <class Rec, class R>
Status CheckNested(const Table* related, bool key_is_column, std::string_view column) {
  if (related == nullptr) {
    return Fail(Mismatch<Rec>("the nested " + std::string(TypeName<R>()) +
                              " belongs to no declared table"));
  }
  if (!key_is_column) {
    return Fail(Mismatch<Rec>("the key of its nested " + std::string(TypeName<R>()) +
                              " is not one of its columns"));
  }
  if (!related->Has(column)) {
    return Fail(Mismatch<Rec>("`" + std::string(column) + "` is not a column of table `" +
                              related->name + "`"));
  }
  if (const TableOf own = RecordTable<R>(); own != nullptr && own().name != related->name) {
    return Fail(Mismatch<Rec>("its nested " + std::string(TypeName<R>()) +
                              " is a record of table `" + own().name + "`, not of table `" +
                              related->name + "`"));
  }
  return CheckRecord<R>();
}

template <class Rec, class R, class K>
Status CheckRelation(const Relation<Rec, R, K>& rel) {
  return CheckNested<Rec, R>(rel.table, IsColumnMember<Rec>(rel.key), "id");
}

template <class Rec, class R, class K>
Status CheckRelation(const ManyRelation<Rec, R, K>& rel) {
  return CheckNested<Rec, R>(rel.table, IsColumnMember<Rec>(rel.key), rel.column);
}

}  // namespace detail

// Every column of `Rec` is a declared column of one table, and every relation's key is one of
// the record's columns and leads to records of the related table (checked the same way). The
// failure names the record and the table.
template <Record Rec>
Status CheckRecord() {
  const TableOf table = RecordTable<Rec>();
  if (table == nullptr) {
    return Fail(
        detail::Mismatch<Rec>("its columns are named in place, not by a table declaration"));
  }
  const Table& declared = table();
  Status status = Ok();
  std::apply(
      [&](const auto&... binding) {
        (
            [&] {
              if (!status) return;
              const std::string column = binding.column;
              if (binding.table == nullptr) {
                status = Fail(detail::Mismatch<Rec>("`" + column +
                                                    "` is named in place, not by the declaration "
                                                    "of table `" +
                                                    declared.name + "`"));
              } else if (binding.table != table) {
                status = Fail(detail::Mismatch<Rec>("`" + column + "` is a column of table `" +
                                                    binding.table().name + "`, not of table `" +
                                                    declared.name + "`"));
              } else if (!declared.Has(column)) {
                status = Fail(detail::Mismatch<Rec>("`" + column + "` is not a column of table `" +
                                                    declared.name + "`"));
              }
            }(),
            ...);
      },
      Rec::Columns());
  if (!status) return status;
  if constexpr (HasRelations<Rec>) {
    std::apply(
        [&](const auto&... rel) { ((status = status ? detail::CheckRelation(rel) : status), ...); },
        Rec::Relations());
  }
  return status;
}

// CheckRecord of each record, in order; the first failure.
template <Record... Recs>
Status CheckRecords() {
  Status status = Ok();
  ((status = status ? CheckRecord<Recs>() : status), ...);
  return status;
}

}  // namespace fw::db
