// The do record of `authors`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/authors.h"

namespace model::do_ {

FW_DB_DO_RECORD(Authors, BRIMLET_TABLE_AUTHORS)

}  // namespace model::do_
