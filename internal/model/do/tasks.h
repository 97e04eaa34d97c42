// The do record of `tasks`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/tasks.h"

namespace model::do_ {

FW_DB_DO_RECORD(Tasks, BRIMLET_TABLE_TASKS)

}  // namespace model::do_
