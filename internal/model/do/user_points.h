// The do record of `user_points`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_points.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserPoints, BRIMLET_TABLE_USER_POINTS)

}  // namespace model::do_
