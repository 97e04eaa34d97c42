// The table `users`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USERS(COLUMN)             \
  COLUMN(Id, "id", Int)                         \
  COLUMN(Username, "username", Text)            \
  COLUMN(PasswordHash, "password_hash", Text)   \
  COLUMN(Avatar, "avatar", Text)                \
  COLUMN(Email, "email", Text)                  \
  COLUMN(Points, "points", Uint)                \
  COLUMN(CreatedAt, "created_at", DateTime)     \
  COLUMN(UpdatedAt, "updated_at", DateTime)     \
  COLUMN(DeletedAt, "deleted_at", DateTime)     \
  COLUMN(BackgroundUrl, "background_url", Text) \
  COLUMN(AttentionCount, "attention_count", Int)

namespace model {

FW_DB_TABLE(Users, "users", BRIMLET_TABLE_USERS)

}  // namespace model
