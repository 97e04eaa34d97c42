// Access object of the table `tasks`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/tasks.h"

namespace dao {

class TasksDao : public fw::db::Dao {
 public:
  TasksDao() : fw::db::Dao(model::TasksTable()) {}
  [[nodiscard]] const model::TasksColumns& Columns() const { return model::kTasksColumns; }
};

// The shared access object of `tasks`.
inline const TasksDao Tasks;

}  // namespace dao
