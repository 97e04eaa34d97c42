#include "internal/logic/sign_in_reward_rules/sign_in_reward_rules.h"

#include <span>
#include <string>
#include <vector>

#include "framework/db/db.h"
#include "internal/dao/sign_in_reward_details.h"
#include "internal/dao/sign_in_reward_rules.h"
#include "internal/model/do/sign_in_reward_details.h"
#include "internal/model/do/sign_in_reward_rules.h"
#include "utility/datetime/datetime.h"
#include "utility/ecode/ecode.h"

namespace logic {
namespace {

fw::Error Exists() {
  return ecode::Params.Sub("sign_in_reward_rule_exists");
}

// The live rule with this id must exist.
fw::Status RequireRule(const fw::Ctx& ctx, std::int64_t id) {
  auto exists = dao::SignInRewardRules.Ctx(ctx).WherePri(id).Exists();
  if (!exists) return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_query_failed"));
  if (!*exists) return fw::Fail(ecode::NotFound.Sub("sign_in_reward_rule_not_found"));
  return fw::Ok();
}

// Does a live rule other than `except` (0: none) carry this name?
fw::Status RequireFreeName(const fw::Ctx& ctx, const std::string& name, std::int64_t except) {
  const auto& cols = dao::SignInRewardRules.Columns();
  auto query = dao::SignInRewardRules.Ctx(ctx).Where(cols.RuleName, name);
  if (except != 0) query = query.WhereNot(cols.Id, except);
  auto taken = query.Exists();
  if (!taken) return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_query_failed"));
  if (*taken) return fw::Fail(Exists());
  return fw::Ok();
}

}  // namespace

fw::Result<model::SignInRewardRulesCRUDOut> sSignInRewardRules::Create(
    const fw::Ctx& ctx, const model::SignInRewardRulesCreateIn& in) const {
  if (in.CycleDays > max_cycle_days_) {
    return fw::Fail(fw::Error::Validation("cycleDays " + std::to_string(in.CycleDays) +
                                          " exceeds " + std::to_string(max_cycle_days_)));
  }
  FW_TRY(dao::SignInRewardRules.Ctx(ctx).Fits(model::do_::SignInRewardRules{
      .RuleName = in.RuleName, .CycleDays = in.CycleDays, .Status = in.Status}));
  // The name check runs in the unit of work, so that a conflict with a concurrent create runs
  // it again and answers that the name is taken.
  auto done = dao::SignInRewardRules.Transaction(ctx, [&](const fw::Ctx& tx) -> fw::Status {
    FW_TRY(RequireFreeName(tx, in.RuleName, 0));
    model::do_::SignInRewardRules rule;
    rule.RuleName = in.RuleName;
    rule.CycleDays = in.CycleDays;
    // A text that holds no date leaves its column unset; the rule is still created.
    if (auto start = datetime::ParseLenient(in.StartDate)) rule.StartDate = std::move(*start);
    if (auto end = datetime::ParseLenient(in.EndDate)) rule.EndDate = std::move(*end);
    rule.Status = in.Status;
    auto id = dao::SignInRewardRules.Ctx(tx).Insert(rule);
    if (!id) {
      // A concurrent create of the same name passed the check above; the unique key on live
      // names refused this row.
      if (fw::db::IsDuplicateKey(id.error())) return fw::Fail(Exists());
      return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_create_failed"));
    }

    std::vector<model::do_::SignInRewardDetails> details;
    if (in.CycleDays > 0) details.reserve(static_cast<std::size_t>(in.CycleDays));
    for (std::int64_t day = 1; day <= in.CycleDays; ++day) {
      auto& d = details.emplace_back();
      d.RuleId = *id;
      d.DayNumber = day;
      d.RewardType = 1;
      d.Quantity = 0;
      d.Status = 0;
    }
    auto written = dao::SignInRewardDetails.Ctx(tx).InsertMany(
        std::span<const model::do_::SignInRewardDetails>(details));
    if (!written) return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_create_failed"));
    return fw::Ok();
  });
  if (!done) {
    // The begin, commit or rollback itself failed, or conflicts outlasted the retries: nothing
    // was written.
    if (done.error().code() == fw::kCodeDatabase || done.error().code() == fw::kCodeNone) {
      return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_create_failed"));
    }
    return fw::Fail(done.error());
  }
  return model::SignInRewardRulesCRUDOut{.Success = true};
}

fw::Result<model::SignInRewardRulesCRUDOut> sSignInRewardRules::Delete(
    const fw::Ctx& ctx, const model::SignInRewardRulesDeleteIn& in) const {
  FW_TRY(RequireRule(ctx, in.Id));
  // The rule's details and the readers' sign-in rows stay.
  auto deleted = dao::SignInRewardRules.Ctx(ctx).WherePri(in.Id).Delete();
  if (!deleted) return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_delete_failed"));
  return model::SignInRewardRulesCRUDOut{.Success = true};
}

fw::Result<model::SignInRewardRulesListOut> sSignInRewardRules::List(
    const fw::Ctx& ctx, const model::SignInRewardRulesListIn& in) const {
  FW_TRY(listing::CheckFilterText(in.RuleName));
  const auto& cols = dao::SignInRewardRules.Columns();
  auto query = dao::SignInRewardRules.Ctx(ctx);
  if (in.Status != 0) query = query.Where(cols.Status, in.Status);
  if (!in.RuleName.empty()) query = query.WhereContains(cols.RuleName, in.RuleName);
  // Newest first; the id orders rules created within the same second.
  auto page =
      listing::Page(query.OrderBy(cols.CreatedAt, fw::db::kDesc).OrderBy(cols.Id, fw::db::kDesc),
                    in.Page, in.Size, limits_.max_page_rows)
          .CountAndPage<model::SignInRewardRule>();
  if (!page) return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_query_failed"));
  return model::SignInRewardRulesListOut{.Total = page->total, .List = std::move(page->list)};
}

fw::Result<model::SignInRewardRulesCRUDOut> sSignInRewardRules::SetStatus(
    const fw::Ctx& ctx, const model::SignInRewardRulesSetStatusIn& in) const {
  FW_TRY(RequireRule(ctx, in.Id));
  model::do_::SignInRewardRules data;
  data.Status = in.Status;
  auto updated = dao::SignInRewardRules.Ctx(ctx).WherePri(in.Id).Update(data);
  if (!updated) return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_update_failed"));
  return model::SignInRewardRulesCRUDOut{.Success = true};
}

fw::Result<model::SignInRewardRulesCRUDOut> sSignInRewardRules::Update(
    const fw::Ctx& ctx, const model::SignInRewardRulesUpdateIn& in) const {
  FW_TRY(dao::SignInRewardRules.Ctx(ctx).Fits(model::do_::SignInRewardRules{
      .RuleName = in.RuleName, .CycleDays = in.CycleDays, .Status = in.Status}));
  FW_TRY(RequireRule(ctx, in.Id));
  FW_TRY(RequireFreeName(ctx, in.RuleName, in.Id));

  model::do_::SignInRewardRules data;
  data.RuleName = in.RuleName;
  data.CycleDays = in.CycleDays;
  data.Status = in.Status;
  // A text that holds no date keeps the stored date.
  if (auto start = datetime::ParseLenient(in.StartDate)) data.StartDate = std::move(*start);
  if (auto end = datetime::ParseLenient(in.EndDate)) data.EndDate = std::move(*end);
  // The details stay as they are: a changed cycle neither adds nor removes any.
  auto updated = dao::SignInRewardRules.Ctx(ctx).WherePri(in.Id).Update(data);
  if (!updated) {
    if (fw::db::IsDuplicateKey(updated.error())) return fw::Fail(Exists());
    return fw::Fail(ecode::Fail.Sub("sign_in_reward_rule_update_failed"));
  }
  return model::SignInRewardRulesCRUDOut{.Success = true};
}

}  // namespace logic
