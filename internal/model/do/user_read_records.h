// The do record of `user_read_records`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/user_read_records.h"

namespace model::do_ {

FW_DB_DO_RECORD(UserReadRecords, BRIMLET_TABLE_USER_READ_RECORDS)

}  // namespace model::do_
