// The do record of `task_logs`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/task_logs.h"

namespace model::do_ {

FW_DB_DO_RECORD(TaskLogs, BRIMLET_TABLE_TASK_LOGS)

}  // namespace model::do_
