// The full row of `users`.
#pragma once

#include "internal/model/table/users.h"

namespace model::entity {

FW_DB_ENTITY_RECORD(Users, BRIMLET_TABLE_USERS)

}  // namespace model::entity
