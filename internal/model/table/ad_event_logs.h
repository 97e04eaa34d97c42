// The table `ad_event_logs`: its one declaration, from which its column-name record, do record,
// full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_AD_EVENT_LOGS(COLUMN)     \
  COLUMN(Id, "id", Int)                         \
  COLUMN(UserId, "user_id", Int)                \
  COLUMN(AdsPlatId, "ads_plat_id", Int)         \
  COLUMN(AdsCategoryId, "ads_category_id", Int) \
  COLUMN(AppPackage, "app_package", Text)       \
  COLUMN(Status, "status", Int)                 \
  COLUMN(StatusDesc, "status_desc", Text)       \
  COLUMN(CreatedAt, "created_at", DateTime)     \
  COLUMN(UpdatedAt, "updated_at", DateTime)     \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(AdEventLogs, "ad_event_logs", BRIMLET_TABLE_AD_EVENT_LOGS)

}  // namespace model
