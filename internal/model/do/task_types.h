// The do record of `task_types`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/task_types.h"

namespace model::do_ {

FW_DB_DO_RECORD(TaskTypes, BRIMLET_TABLE_TASK_TYPES)

}  // namespace model::do_
