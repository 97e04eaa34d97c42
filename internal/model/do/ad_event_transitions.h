// The do record of `ad_event_transitions`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/ad_event_transitions.h"

namespace model::do_ {

FW_DB_DO_RECORD(AdEventTransitions, BRIMLET_TABLE_AD_EVENT_TRANSITIONS)

}  // namespace model::do_
