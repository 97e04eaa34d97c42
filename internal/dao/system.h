// Access object of the table `system`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/system.h"

namespace dao {

class SystemDao : public fw::db::Dao {
 public:
  SystemDao() : fw::db::Dao(internal::SystemTable()) {}
  [[nodiscard]] const internal::SystemColumns& Columns() const { return internal::kSystemColumns; }
};

// The shared access object of `system`.
inline const SystemDao System;

}  // namespace dao
