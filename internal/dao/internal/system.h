// Column names and description of the table `system`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `system`, in column order, holding the column name.
struct SystemColumns {
  std::string Key;
  std::string Value;
};

inline const SystemColumns kSystemColumns{
    .Key = "key",
    .Value = "value",
};

inline fw::db::Table SystemTable() {
  return fw::db::Table{.name = "system", .group = "default", .columns = {"key", "value"}};
}

}  // namespace dao::internal
