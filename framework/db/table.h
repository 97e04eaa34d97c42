// The description of one table: its name, connection group and columns in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace fw::db {

// The value type of a column as the services read and write it.
enum class ColumnType {
  kInt,       // signed 64-bit (ids, references, codes, flags, counts)
  kUint,      // unsigned 64-bit
  kFloat,     // double
  kText,      // character string
  kDateTime,  // "YYYY-MM-DD HH:MM:SS" text, may be NULL
};

struct Table {
  struct Column {
    std::string name;
    ColumnType type = ColumnType::kText;
  };

  std::string name;
  std::string group = "default";
  std::vector<Column> columns;

  // The position of `column`, or -1 when the table has no such column.
  [[nodiscard]] int Index(std::string_view column) const {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == column) return static_cast<int>(i);
    }
    return -1;
  }
  [[nodiscard]] bool Has(std::string_view column) const { return Index(column) >= 0; }
  // A table with `deleted_at` deletes softly and hides deleted rows from every statement.
  [[nodiscard]] bool soft() const { return Has("deleted_at"); }
  [[nodiscard]] bool has_created() const { return Has("created_at"); }
  [[nodiscard]] bool has_updated() const { return Has("updated_at"); }
};

// The description of a declared table, built once on first use (see declare.h).
using TableOf = const Table& (*)();

// One column of a declared table: its name and the table it belongs to. The table declaration
// (declare.h) is the only place a column name is written; read records and services name
// columns through these.
struct ColumnRef {
  const char* name;
  TableOf table;

  // Wherever a column name is taken as text.
  constexpr operator std::string_view() const { return name; }
  operator std::string() const { return name; }
};

}  // namespace fw::db
