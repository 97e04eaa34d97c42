// Access object of the table `ad_event_transitions`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/ad_event_transitions.h"

namespace dao {

class AdEventTransitionsDao : public fw::db::Dao {
 public:
  AdEventTransitionsDao() : fw::db::Dao(model::AdEventTransitionsTable()) {}
  [[nodiscard]] const model::AdEventTransitionsColumns& Columns() const {
    return model::kAdEventTransitionsColumns;
  }
};

// The shared access object of `ad_event_transitions`.
inline const AdEventTransitionsDao AdEventTransitions;

}  // namespace dao
