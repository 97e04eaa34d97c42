// Access object of the table `task_types`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/task_types.h"

namespace dao {

class TaskTypesDao : public fw::db::Dao {
 public:
  TaskTypesDao() : fw::db::Dao(internal::TaskTypesTable()) {}
  [[nodiscard]] const internal::TaskTypesColumns& Columns() const {
    return internal::kTaskTypesColumns;
  }
};

// The shared access object of `task_types`.
inline const TaskTypesDao TaskTypes;

}  // namespace dao
