// Access object of the table `sign_in_reward_rules`.
#pragma once

#include "framework/db/db.h"
#include "internal/dao/internal/sign_in_reward_rules.h"

namespace dao {

class SignInRewardRulesDao : public fw::db::Dao {
 public:
  SignInRewardRulesDao() : fw::db::Dao(internal::SignInRewardRulesTable()) {}
  [[nodiscard]] const internal::SignInRewardRulesColumns& Columns() const {
    return internal::kSignInRewardRulesColumns;
  }
};

// The shared access object of `sign_in_reward_rules`.
inline const SignInRewardRulesDao SignInRewardRules;

}  // namespace dao
