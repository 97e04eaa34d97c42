// Column names and description of the table `ad_event_logs`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `ad_event_logs`, in column order, holding the column name.
struct AdEventLogsColumns {
  std::string Id;
  std::string UserId;
  std::string AdsPlatId;
  std::string AdsCategoryId;
  std::string AppPackage;
  std::string Status;
  std::string StatusDesc;
  std::string CreatedAt;
  std::string UpdatedAt;
  std::string DeletedAt;
};

inline const AdEventLogsColumns kAdEventLogsColumns{
    .Id = "id",
    .UserId = "user_id",
    .AdsPlatId = "ads_plat_id",
    .AdsCategoryId = "ads_category_id",
    .AppPackage = "app_package",
    .Status = "status",
    .StatusDesc = "status_desc",
    .CreatedAt = "created_at",
    .UpdatedAt = "updated_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table AdEventLogsTable() {
  return fw::db::Table{
      .name = "ad_event_logs",
      .group = "default",
      .columns = {"id", "user_id", "ads_plat_id", "ads_category_id", "app_package", "status",
                  "status_desc", "created_at", "updated_at", "deleted_at"}};
}

}  // namespace dao::internal
