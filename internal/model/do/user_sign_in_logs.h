// The do record of `user_sign_in_logs`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_sign_in_logs.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserSignInLogs, BRIMLET_TABLE_USER_SIGN_IN_LOGS)

}  // namespace model::do_
