// Access object of the table `admins`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/admins.h"

namespace dao {

class AdminsDao : public fw::db::Dao {
 public:
  AdminsDao() : fw::db::Dao(internal::AdminsTable()) {}
  [[nodiscard]] const internal::AdminsColumns& Columns() const { return internal::kAdminsColumns; }
};

// The shared access object of `admins`.
inline const AdminsDao Admins;

}  // namespace dao
