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
//       struct CategoriesColumns { std::string Id = "id"; ... };   (the column-name record)
//       inline const CategoriesColumns kCategoriesColumns;
//       fw::db::Table CategoriesTable();                           (name, group, typed columns)
//   FW_DB_DO_RECORD(Categories, BRIMLET_TABLE_CATEGORIES)
//       struct Categories { std::optional<std::int64_t> Id; ... };  (unset = left out)
//   FW_DB_ENTITY_RECORD(Categories, BRIMLET_TABLE_CATEGORIES)
//       struct Categories { std::int64_t Id = 0; ... };             (the full row)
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

#define FW_DB_DETAIL_NAME(field, column_name, value_type) std::string field = column_name;
#define FW_DB_DETAIL_COLUMN(field, column_name, value_type) \
  ::fw::db::Table::Column{column_name, ::fw::db::column::value_type::kType},
#define FW_DB_DETAIL_DO_FIELD(field, column_name, value_type) \
  std::optional<::fw::db::column::value_type::Value> field{};
#define FW_DB_DETAIL_ENTITY_FIELD(field, column_name, value_type) \
  ::fw::db::column::value_type::Entity field{};
#define FW_DB_DETAIL_BINDING(field, column_name, value_type) \
  ::fw::db::Col(column_name, &Self::field),

// The column-name record `<Name>Columns`, its instance `k<Name>Columns` and `<Name>Table()`.
#define FW_DB_TABLE(Name, table_name, COLUMNS)                                              \
  struct Name##Columns {                                                                    \
    COLUMNS(FW_DB_DETAIL_NAME)                                                              \
  };                                                                                        \
  inline const Name##Columns k##Name##Columns{};                                            \
  inline ::fw::db::Table Name##Table() {                                                    \
    return ::fw::db::Table{                                                                 \
        .name = table_name, .group = "default", .columns = {COLUMNS(FW_DB_DETAIL_COLUMN)}}; \
  }

// The do record: one optional field per column.
#define FW_DB_DO_RECORD(Name, COLUMNS)                  \
  struct Name {                                         \
    COLUMNS(FW_DB_DETAIL_DO_FIELD)                      \
    static auto Columns() {                             \
      using Self = Name;                                \
      return std::tuple{COLUMNS(FW_DB_DETAIL_BINDING)}; \
    }                                                   \
  };

// The entity record: the full row.
#define FW_DB_ENTITY_RECORD(Name, COLUMNS)              \
  struct Name {                                         \
    COLUMNS(FW_DB_DETAIL_ENTITY_FIELD)                  \
    static auto Columns() {                             \
      using Self = Name;                                \
      return std::tuple{COLUMNS(FW_DB_DETAIL_BINDING)}; \
    }                                                   \
  };
