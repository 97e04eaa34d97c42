// The full row of `system`.
#pragma once

#include "internal/model/table/system.h"

namespace model::entity {

FW_DB_ENTITY_RECORD(System, BRIMLET_TABLE_SYSTEM)

}  // namespace model::entity
