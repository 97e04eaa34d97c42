// The do record of `categories`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/categories.h"

namespace model::do_ {

FW_DB_DO_RECORD(Categories, BRIMLET_TABLE_CATEGORIES)

}  // namespace model::do_
