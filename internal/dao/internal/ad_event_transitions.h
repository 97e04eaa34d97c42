// Column names and description of the table `ad_event_transitions`.
#pragma once

#include <string>

#include "framework/db/db.h"

namespace dao::internal {

// One field per column of `ad_event_transitions`, in column order, holding the column name.
struct AdEventTransitionsColumns {
  std::string Id;
  std::string EventId;
  std::string FromStatus;
  std::string ToStatus;
  std::string CreatedAt;
  std::string DeletedAt;
};

inline const AdEventTransitionsColumns kAdEventTransitionsColumns{
    .Id = "id",
    .EventId = "event_id",
    .FromStatus = "from_status",
    .ToStatus = "to_status",
    .CreatedAt = "created_at",
    .DeletedAt = "deleted_at",
};

inline fw::db::Table AdEventTransitionsTable() {
  return fw::db::Table{
      .name = "ad_event_transitions",
      .group = "default",
      .columns = {"id", "event_id", "from_status", "to_status", "created_at", "deleted_at"}};
}

}  // namespace dao::internal
