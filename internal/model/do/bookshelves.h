// The do record of `bookshelves`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/bookshelves.h"

namespace model::do_ {

FW_DB_DO_RECORD(Bookshelves, BRIMLET_TABLE_BOOKSHELVES)

}  // namespace model::do_
