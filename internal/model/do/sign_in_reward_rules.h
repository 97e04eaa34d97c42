// The do record of `sign_in_reward_rules`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/sign_in_reward_rules.h"

namespace model::do_ {

FW_DB_DO_RECORD(SignInRewardRules, BRIMLET_TABLE_SIGN_IN_REWARD_RULES)

}  // namespace model::do_
