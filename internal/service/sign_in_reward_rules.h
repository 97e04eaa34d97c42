#pragma once

#include "framework/core/context.h"
#include "internal/model/io/sign_in_reward_rules.h"

namespace service {

// Sign-in reward rules: back-office upkeep. Creating a rule also creates its details.
// (The readers' list of the offered rule joins this interface with the daily sign-in.)
class ISignInRewardRules {
 public:
  virtual ~ISignInRewardRules() = default;
  virtual fw::Result<model::SignInRewardRulesCRUDOut> Create(
      const fw::Ctx& ctx, const model::SignInRewardRulesCreateIn& in) const = 0;
  virtual fw::Result<model::SignInRewardRulesCRUDOut> Delete(
      const fw::Ctx& ctx, const model::SignInRewardRulesDeleteIn& in) const = 0;
  virtual fw::Result<model::SignInRewardRulesListOut> List(
      const fw::Ctx& ctx, const model::SignInRewardRulesListIn& in) const = 0;
  virtual fw::Result<model::SignInRewardRulesCRUDOut> SetStatus(
      const fw::Ctx& ctx, const model::SignInRewardRulesSetStatusIn& in) const = 0;
  virtual fw::Result<model::SignInRewardRulesCRUDOut> Update(
      const fw::Ctx& ctx, const model::SignInRewardRulesUpdateIn& in) const = 0;
};

}  // namespace service
