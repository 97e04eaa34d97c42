// The do record of `policy_rule`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/policy_rule.h"

namespace model::do_ {

FW_DB_DO_RECORD(PolicyRule, BRIMLET_TABLE_POLICY_RULE)

}  // namespace model::do_
