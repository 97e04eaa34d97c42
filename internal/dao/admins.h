// Access object of the table `admins`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/admins.h"

namespace dao {

class AdminsDao : public fw::db::Dao {
 public:
  AdminsDao() : fw::db::Dao(model::AdminsTable()) {}
  [[nodiscard]] const model::AdminsColumns& Columns() const { return model::kAdminsColumns; }
};

// The shared access object of `admins`.
inline const AdminsDao Admins;

}  // namespace dao
