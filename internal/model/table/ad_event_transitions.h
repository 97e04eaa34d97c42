// The table `ad_event_transitions`: its one declaration, from which its column-name record, do
// record, full row and table description are derived (see framework/db/declare.h).
#pragma once

#include "framework/db/declare.h"

// Columns in table order: field name, column name, value type.
#define BRIMLET_TABLE_AD_EVENT_TRANSITIONS(COLUMN) \
  COLUMN(Id, "id", Int)                            \
  COLUMN(EventId, "event_id", Int)                 \
  COLUMN(FromStatus, "from_status", Int)           \
  COLUMN(ToStatus, "to_status", Int)               \
  COLUMN(CreatedAt, "created_at", DateTime)        \
  COLUMN(DeletedAt, "deleted_at", DateTime)

namespace model {

FW_DB_TABLE(AdEventTransitions, "ad_event_transitions", BRIMLET_TABLE_AD_EVENT_TRANSITIONS)

}  // namespace model
