// Access object of the table `task_types`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/task_types.h"

namespace dao {

class TaskTypesDao : public fw::db::Dao {
 public:
  TaskTypesDao() : fw::db::Dao(model::TaskTypesTable()) {}
  [[nodiscard]] const model::TaskTypesColumns& Columns() const { return model::kTaskTypesColumns; }
};

// The shared access object of `task_types`.
inline const TaskTypesDao TaskTypes;

}  // namespace dao
