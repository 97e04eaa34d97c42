// The readers' list of the offered sign-in rule.
#include <algorithm>
#include <tuple>
#include <vector>

#include "framework/db/db.h"
#include "internal/dao/sign_in_reward_details.h"
#include "internal/dao/sign_in_reward_rules.h"
#include "internal/dao/user_sign_in_logs.h"
#include "internal/logic/sign_in_reward_rules/sign_in_reward_rules.h"

namespace logic {
namespace {

constexpr std::int64_t kRuleActive = 1;

struct OfferedRule {
  std::int64_t Id = 0;
  static auto Columns() {
    return std::tuple{fw::db::Col(model::SignInRewardRulesColumns::Id, &OfferedRule::Id)};
  }
};

}  // namespace

// Failures are returned as the database layer reports them (no coded error); with no active
// rule the read of the offered rule fails with the no-rows error, for every caller.
fw::Result<model::SignInListOut> sSignInRewardRules::SignInList(
    const fw::Ctx& ctx, const model::SignInListIn& in) const {
  // 1. The offered rule: the active one created last (the id orders rules of one second). Its
  // start and end dates are not consulted.
  OfferedRule rule;
  const auto& rules = dao::SignInRewardRules.Columns();
  FW_TRY(dao::SignInRewardRules.Ctx(ctx)
             .Where(rules.Status, kRuleActive)
             .OrderBy(rules.CreatedAt, fw::db::kDesc)
             .OrderBy(rules.Id, fw::db::kDesc)
             .Scan(rule));

  // 2. Its live details, whatever their status, by day of the cycle.
  const auto& details = dao::SignInRewardDetails.Columns();
  auto items = dao::SignInRewardDetails.Ctx(ctx)
                   .Where(details.RuleId, rule.Id)
                   .OrderBy(details.DayNumber)
                   .OrderBy(details.Id)
                   .AllAs<model::SignInListItem>();
  if (!items) return fw::Fail(items.error());
  model::SignInListOut out{.Id = rule.Id, .List = std::move(*items)};
  if (in.UserId == 0) return out;

  // 3. The details the reader ever claimed under this rule: a claim counts for good.
  const auto& logs = dao::UserSignInLogs.Columns();
  auto claimed = dao::UserSignInLogs.Ctx(ctx)
                     .Where(logs.UserId, in.UserId)
                     .Where(logs.RuleId, rule.Id)
                     .Array<std::int64_t>(logs.RewardDetailId);
  if (!claimed) return fw::Fail(claimed.error());
  std::sort(claimed->begin(), claimed->end());
  for (auto& item : out.List) {
    item.IsClaimed = std::binary_search(claimed->begin(), claimed->end(), item.Id);
  }
  return out;
}

}  // namespace logic
