// Access object of the table `user_follow_authors`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_follow_authors.h"

namespace dao {

class UserFollowAuthorsDao : public fw::db::Dao {
 public:
  UserFollowAuthorsDao() : fw::db::Dao(model::UserFollowAuthorsTable()) {}
  [[nodiscard]] const model::UserFollowAuthorsColumns& Columns() const {
    return model::kUserFollowAuthorsColumns;
  }
};

// The shared access object of `user_follow_authors`.
inline const UserFollowAuthorsDao UserFollowAuthors;

}  // namespace dao
