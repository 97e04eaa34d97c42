// The do record of `user_points_logs`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_points_logs.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserPointsLogs, BRIMLET_TABLE_USER_POINTS_LOGS)

}  // namespace model::do_
