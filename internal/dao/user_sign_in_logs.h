// Access object of the table `user_sign_in_logs`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_sign_in_logs.h"

namespace dao {

class UserSignInLogsDao : public fw::db::Dao {
 public:
  UserSignInLogsDao() : fw::db::Dao(model::UserSignInLogsTable()) {}
  [[nodiscard]] const model::UserSignInLogsColumns& Columns() const {
    return model::kUserSignInLogsColumns;
  }
};

// The shared access object of `user_sign_in_logs`.
inline const UserSignInLogsDao UserSignInLogs;

}  // namespace dao
