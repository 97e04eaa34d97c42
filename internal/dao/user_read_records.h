// Access object of the table `user_read_records`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/user_read_records.h"

namespace dao {

class UserReadRecordsDao : public fw::db::Dao {
 public:
  UserReadRecordsDao() : fw::db::Dao(internal::UserReadRecordsTable()) {}
  [[nodiscard]] const internal::UserReadRecordsColumns& Columns() const {
    return internal::kUserReadRecordsColumns;
  }
};

// The shared access object of `user_read_records`.
inline const UserReadRecordsDao UserReadRecords;

}  // namespace dao
