// The do record of `user_read_history`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_read_history.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserReadHistory, BRIMLET_TABLE_USER_READ_HISTORY)

}  // namespace model::do_
