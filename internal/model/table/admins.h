// The table `admins`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_ADMINS(COLUMN)          \
  COLUMN(Id, "id", Int)                       \
  COLUMN(Username, "username", Text)          \
  COLUMN(PasswordHash, "password_hash", Text) \
  COLUMN(CreatedAt, "created_at", DateTime)   \
  COLUMN(UpdatedAt, "updated_at", DateTime)   \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(Admins, "admins", BRIMLET_TABLE_ADMINS)

}  // namespace model
