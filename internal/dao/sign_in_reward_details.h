// Access object of the table `sign_in_reward_details`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/sign_in_reward_details.h"

namespace dao {

class SignInRewardDetailsDao : public fw::db::Dao {
 public:
  SignInRewardDetailsDao() : fw::db::Dao(model::SignInRewardDetailsTable()) {}
  [[nodiscard]] const model::SignInRewardDetailsColumns& Columns() const {
    return model::kSignInRewardDetailsColumns;
  }
};

// The shared access object of `sign_in_reward_details`.
inline const SignInRewardDetailsDao SignInRewardDetails;

}  // namespace dao
