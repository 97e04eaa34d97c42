// The do record of `sign_in_reward_details`: a field that is not set is left out of the statement.
#pragma once

#include "internal/model/table/sign_in_reward_details.h"

namespace model::do_ {

FW_DB_DO_RECORD(SignInRewardDetails, BRIMLET_TABLE_SIGN_IN_REWARD_DETAILS)

}  // namespace model::do_
