#pragma once

#include <cstdint>

#include "internal/logic/listing/listing.h"
#include "internal/service/sign_in_reward_rules.h"

namespace logic {

class sSignInRewardRules final : public service::ISignInRewardRules {
 public:
  // `max_cycle_days` bounds `cycleDays` of a created rule: creation builds one detail per day
  // in memory and writes them in one statement. Pages of the rule list hold at most the rows
  // `limits` allow.
  explicit sSignInRewardRules(std::int64_t max_cycle_days, listing::Limits limits = {})
      : max_cycle_days_(max_cycle_days), limits_(limits) {}

  fw::Result<model::SignInRewardRulesCRUDOut> Create(
      const fw::Ctx& ctx, const model::SignInRewardRulesCreateIn& in) const override;
  fw::Result<model::SignInRewardRulesCRUDOut> Delete(
      const fw::Ctx& ctx, const model::SignInRewardRulesDeleteIn& in) const override;
  fw::Result<model::SignInRewardRulesListOut> List(
      const fw::Ctx& ctx, const model::SignInRewardRulesListIn& in) const override;
  fw::Result<model::SignInRewardRulesCRUDOut> SetStatus(
      const fw::Ctx& ctx, const model::SignInRewardRulesSetStatusIn& in) const override;
  // In sign_in_list.cpp.
  fw::Result<model::SignInListOut> SignInList(const fw::Ctx& ctx,
                                              const model::SignInListIn& in) const override;
  fw::Result<model::SignInRewardRulesCRUDOut> Update(
      const fw::Ctx& ctx, const model::SignInRewardRulesUpdateIn& in) const override;

 private:
  std::int64_t max_cycle_days_;
  listing::Limits limits_;
};

}  // namespace logic
