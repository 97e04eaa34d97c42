// The table `user_follow_authors`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_USER_FOLLOW_AUTHORS(COLUMN) \
  COLUMN(Id, "id", Int)                           \
  COLUMN(UserId, "user_id", Int)                  \
  COLUMN(AuthorId, "author_id", Int)              \
  COLUMN(FollowedAt, "followed_at", DateTime)

namespace model {

FW_DB_TABLE(UserFollowAuthors, "user_follow_authors", BRIMLET_TABLE_USER_FOLLOW_AUTHORS)

}  // namespace model
