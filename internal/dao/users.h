// Access object of the table `users`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/users.h"

namespace dao {

class UsersDao : public fw::db::Dao {
 public:
  UsersDao() : fw::db::Dao(internal::UsersTable()) {}
  [[nodiscard]] const internal::UsersColumns& Columns() const { return internal::kUsersColumns; }
};

// The shared access object of `users`.
inline const UsersDao Users;

}  // namespace dao
