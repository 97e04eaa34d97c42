// The do record of `system`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/system.h"

namespace model::do_ {

FW_DB_DO_RECORD(System, BRIMLET_TABLE_SYSTEM)

}  // namespace model::do_
