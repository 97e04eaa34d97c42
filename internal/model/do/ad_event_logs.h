// The do record of `ad_event_logs`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/ad_event_logs.h"

namespace model::do_ {

FW_DB_DO_RECORD(AdEventLogs, BRIMLET_TABLE_AD_EVENT_LOGS)

}  // namespace model::do_
