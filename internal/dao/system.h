// Access object of the table `system`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/system.h"

namespace dao {

class SystemDao : public fw::db::Dao {
 public:
  SystemDao() : fw::db::Dao(model::SystemTable()) {}
  [[nodiscard]] const model::SystemColumns& Columns() const { return model::kSystemColumns; }
};

// The shared access object of `system`.
inline const SystemDao System;

}  // namespace dao
