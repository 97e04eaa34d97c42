// Access object of the table `users`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/users.h"

namespace dao {

class UsersDao : public fw::db::Dao {
 public:
  UsersDao() : fw::db::Dao(model::UsersTable()) {}
  [[nodiscard]] const model::UsersColumns& Columns() const { return model::kUsersColumns; }
};

// The shared access object of `users`.
inline const UsersDao Users;

}  // namespace dao
