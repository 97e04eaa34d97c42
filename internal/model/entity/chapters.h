// The full row of `chapters`.
#pragma once

#include "internal/model/table/chapters.h"

namespace model::entity {

FW_DB_ENTITY_RECORD(Chapters, BRIMLET_TABLE_CHAPTERS)

}  // namespace model::entity
