// The do record of `admins`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/admins.h"

namespace model::do_ {

FW_DB_DO_RECORD(Admins, BRIMLET_TABLE_ADMINS)

}  // namespace model::do_
