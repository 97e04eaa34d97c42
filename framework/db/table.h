// The description of one table: its name, connection group and column names in order.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace fw::db {

struct Table {
  std::string name;
  std::string group = "default";
  std::vector<std::string> columns;

  [[nodiscard]] bool Has(std::string_view column) const {
    return std::find(columns.begin(), columns.end(), column) != columns.end();
  }
  // A table with `deleted_at` deletes softly and hides deleted rows from every statement.
  [[nodiscard]] bool soft() const { return Has("deleted_at"); }
  [[nodiscard]] bool has_created() const { return Has("created_at"); }
  [[nodiscard]] bool has_updated() const { return Has("updated_at"); }
};

}  // namespace fw::db
