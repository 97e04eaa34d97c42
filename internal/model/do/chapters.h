// The do record of `chapters`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/chapters.h"

namespace model::do_ {

FW_DB_DO_RECORD(Chapters, BRIMLET_TABLE_CHAPTERS)

}  // namespace model::do_
