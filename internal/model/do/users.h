// The do record of `users`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/users.h"

namespace model::do_ {

FW_DB_DO_RECORD(Users, BRIMLET_TABLE_USERS)

}  // namespace model::do_
