// Access object of the table `task_logs`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/task_logs.h"

namespace dao {

class TaskLogsDao : public fw::db::Dao {
 public:
  TaskLogsDao() : fw::db::Dao(internal::TaskLogsTable()) {}
  [[nodiscard]] const internal::TaskLogsColumns& Columns() const {
    return internal::kTaskLogsColumns;
  }
};

// The shared access object of `task_logs`.
inline const TaskLogsDao TaskLogs;

}  // namespace dao
