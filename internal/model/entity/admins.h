// The full row of `admins`.
#pragma once

#include "internal/model/table/admins.h"

namespace model::entity {

FW_DB_ENTITY_RECORD(Admins, BRIMLET_TABLE_ADMINS)

}  // namespace model::entity
