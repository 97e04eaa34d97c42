// Access object of the table `tasks`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/tasks.h"

namespace dao {

class TasksDao : public fw::db::Dao {
 public:
  TasksDao() : fw::db::Dao(internal::TasksTable()) {}
  [[nodiscard]] const internal::TasksColumns& Columns() const { return internal::kTasksColumns; }
};

// The shared access object of `tasks`.
inline const TasksDao Tasks;

}  // namespace dao
