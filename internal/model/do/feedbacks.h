// The do record of `feedbacks`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/feedbacks.h"

namespace model::do_ {

FW_DB_DO_RECORD(Feedbacks, BRIMLET_TABLE_FEEDBACKS)

}  // namespace model::do_
