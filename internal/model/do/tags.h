// The do record of `tags`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/tags.h"

namespace model::do_ {

FW_DB_DO_RECORD(Tags, BRIMLET_TABLE_TAGS)

}  // namespace model::do_
