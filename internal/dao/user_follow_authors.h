// Access object of the table `user_follow_authors`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/user_follow_authors.h"

namespace dao {

class UserFollowAuthorsDao : public fw::db::Dao {
 public:
  UserFollowAuthorsDao() : fw::db::Dao(internal::UserFollowAuthorsTable()) {}
  [[nodiscard]] const internal::UserFollowAuthorsColumns& Columns() const {
    return internal::kUserFollowAuthorsColumns;
  }
};

// The shared access object of `user_follow_authors`.
inline const UserFollowAuthorsDao UserFollowAuthors;

}  // namespace dao
