// Access object of the table `user_read_records`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/user_read_records.h"

namespace dao {

class UserReadRecordsDao : public fw::db::Dao {
 public:
  UserReadRecordsDao() : fw::db::Dao(model::UserReadRecordsTable()) {}
  [[nodiscard]] const model::UserReadRecordsColumns& Columns() const {
    return model::kUserReadRecordsColumns;
  }
};

// The shared access object of `user_read_records`.
inline const UserReadRecordsDao UserReadRecords;

}  // namespace dao
