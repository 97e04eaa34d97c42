#pragma once

#include "framework/core/context.h"
#include "internal/model/io/sign_in_reward_rules.h"
#include "internal/model/io/user_sign_in_logs.h"

namespace service {

// Sign-in reward rules: back-office upkeep (creating a rule also creates its details) and the
// readers' list of the offered rule.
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
  // The days of the offered rule (the latest active one) with the caller's claims. Database
  // failures, and the absence of an active rule (the no-rows error), are returned unchanged.
  virtual fw::Result<model::SignInListOut> SignInList(const fw::Ctx& ctx,
                                                      const model::SignInListIn& in) const = 0;
  virtual fw::Result<model::SignInRewardRulesCRUDOut> Update(
      const fw::Ctx& ctx, const model::SignInRewardRulesUpdateIn& in) const = 0;
};

}  // namespace service
