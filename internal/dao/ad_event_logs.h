// Access object of the table `ad_event_logs`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/ad_event_logs.h"

namespace dao {

class AdEventLogsDao : public fw::db::Dao {
 public:
  AdEventLogsDao() : fw::db::Dao(model::AdEventLogsTable()) {}
  [[nodiscard]] const model::AdEventLogsColumns& Columns() const {
    return model::kAdEventLogsColumns;
  }
};

// The shared access object of `ad_event_logs`.
inline const AdEventLogsDao AdEventLogs;

}  // namespace dao
