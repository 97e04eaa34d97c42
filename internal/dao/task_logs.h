// Access object of the table `task_logs`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/task_logs.h"

namespace dao {

class TaskLogsDao : public fw::db::Dao {
 public:
  TaskLogsDao() : fw::db::Dao(model::TaskLogsTable()) {}
  [[nodiscard]] const model::TaskLogsColumns& Columns() const { return model::kTaskLogsColumns; }
};

// The shared access object of `task_logs`.
inline const TaskLogsDao TaskLogs;

}  // namespace dao
