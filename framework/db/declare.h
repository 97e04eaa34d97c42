// One declaration per table, from which every form of the table is derived.
//
// A table is declared once, as a list of its columns in order: the field name the services use,
// the column name and the value type (Int, Uint, Float, Text, DateTime):
//
//   #define BRIMLET_TABLE_CATEGORIES(COLUMN)
//     COLUMN(Id, "id", Int)
//     COLUMN(Name, "name", Text)
//     COLUMN(CreatedAt, "created_at", DateTime)
//
// (each line of the list ending in a backslash), and each form is produced from that list by
// one line:
//
//   FW_DB_TABLE(Categories, "categories", BRIMLET_TABLE_CATEGORIES)
//       const fw::db::Table& CategoriesTable();              (name, group, typed columns)
//       struct CategoriesColumns {                           (the column-name record)
//         static constexpr fw::db::ColumnRef Id{"id", &CategoriesTable}; ...
//       };
//       inline constexpr CategoriesColumns kCategoriesColumns;
//   FW_DB_DO_RECORD(Categories, BRIMLET_TABLE_CATEGORIES)
//       struct Categories { std::optional<std::int64_t> Id; ... };  (unset = left out)
//   FW_DB_ENTITY_RECORD(Categories, BRIMLET_TABLE_CATEGORIES)
//       struct Categories { std::int64_t Id = 0; ... };             (the full row)
//
// The do and entity records are declared where `<Name>Columns` is visible (the same namespace
// or an enclosing one). Read records name their columns through the column-name record
// (`fw::db::Col(CategoriesColumns::Name, &Category::name)`), so that a column's name is written
// here and nowhere else.
//
// A migration that adds a column adds one line to the list; tests/db/schema_test.cpp fails when
// a list and the migrated schema disagree.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/db/record.h"
#include "framework/db/table.h"

namespace fw::db::column {

// The value types of a column: the type a do record holds when the field is set, and the type
// of the field in a full row (a NULL date-time reads as nullopt there).
struct Int {
  using Value = std::int64_t;
  using Entity = std::int64_t;
  static constexpr ColumnType kType = ColumnType::kInt;
};
struct Uint {
  using Value = std::uint64_t;
  using Entity = std::uint64_t;
  static constexpr ColumnType kType = ColumnType::kUint;
};
struct Float {
  using Value = double;
  using Entity = double;
  static constexpr ColumnType kType = ColumnType::kFloat;
};
struct Text {
  using Value = std::string;
  using Entity = std::string;
  static constexpr ColumnType kType = ColumnType::kText;
};
struct DateTime {
  using Value = std::string;
  using Entity = std::optional<std::string>;
  static constexpr ColumnType kType = ColumnType::kDateTime;
};

}  // namespace fw::db::column

#define FW_DB_DETAIL_NAME(field, column_name, value_type) \
  static constexpr ::fw::db::ColumnRef field{column_name, kTable};
#define FW_DB_DETAIL_COLUMN(field, column_name, value_type) \
  ::fw::db::Table::Column{column_name, ::fw::db::column::value_type::kType},
#define FW_DB_DETAIL_DO_FIELD(field, column_name, value_type) \
  std::optional<::fw::db::column::value_type::Value> field{};
#define FW_DB_DETAIL_ENTITY_FIELD(field, column_name, value_type) \
  ::fw::db::column::value_type::Entity field{};
#define FW_DB_DETAIL_BINDING(field, column_name, value_type) \
  ::fw::db::Col(Declared::field, &Self::field),

// `<Name>Table()`, the column-name record `<Name>Columns` and its instance `k<Name>Columns`.
#define FW_DB_TABLE(Name, table_name, COLUMNS)                                              \
  inline const ::fw::db::Table& Name##Table() {                                             \
    static const ::fw::db::Table table{                                                     \
        .name = table_name, .group = "default", .columns = {COLUMNS(FW_DB_DETAIL_COLUMN)}}; \
    return table;                                                                           \
  }                                                                                         \
  struct Name##Columns {                                                                    \
    static constexpr ::fw::db::TableOf kTable = &Name##Table;                               \
    COLUMNS(FW_DB_DETAIL_NAME)                                                              \
  };                                                                                        \
  inline constexpr Name##Columns k##Name##Columns{};

// The do record: one optional field per column.
#define FW_DB_DO_RECORD(Name, COLUMNS)                  \
  struct Name {                                         \
    COLUMNS(FW_DB_DETAIL_DO_FIELD)                      \
    static auto Columns() {                             \
      using Self = Name;                                \
      using Declared = Name##Columns;                   \
      return std::tuple{COLUMNS(FW_DB_DETAIL_BINDING)}; \
    }                                                   \
  };

// The entity record: the full row.
#define FW_DB_ENTITY_RECORD(Name, COLUMNS)              \
  struct Name {                                         \
    COLUMNS(FW_DB_DETAIL_ENTITY_FIELD)                  \
    static auto Columns() {                             \
      using Self = Name;                                \
      using Declared = Name##Columns;                   \
      return std::tuple{COLUMNS(FW_DB_DETAIL_BINDING)}; \
    }                                                   \
  };
