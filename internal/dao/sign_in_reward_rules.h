// Access object of the table `sign_in_reward_rules`.
#pragma once

#include "framework/db/db.h"
#include "internal/model/table/sign_in_reward_rules.h"

namespace dao {

class SignInRewardRulesDao : public fw::db::Dao {
 public:
  SignInRewardRulesDao() : fw::db::Dao(model::SignInRewardRulesTable()) {}
  [[nodiscard]] const model::SignInRewardRulesColumns& Columns() const {
    return model::kSignInRewardRulesColumns;
  }
};

// The shared access object of `sign_in_reward_rules`.
inline const SignInRewardRulesDao SignInRewardRules;

}  // namespace dao
