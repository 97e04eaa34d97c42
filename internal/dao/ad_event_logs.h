// Access object of the table `ad_event_logs`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/ad_event_logs.h"

namespace dao {

class AdEventLogsDao : public fw::db::Dao {
 public:
  AdEventLogsDao() : fw::db::Dao(internal::AdEventLogsTable()) {}
  [[nodiscard]] const internal::AdEventLogsColumns& Columns() const {
    return internal::kAdEventLogsColumns;
  }
};

// The shared access object of `ad_event_logs`.
inline const AdEventLogsDao AdEventLogs;

}  // namespace dao
