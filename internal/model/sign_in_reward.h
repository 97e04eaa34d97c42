// Sign-in reward rules and their day-by-day details, as the back office reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/sign_in_reward_details.h"
#include "internal/model/table/sign_in_reward_rules.h"

namespace model {

// One row of sign_in_reward_rules, filled through Columns() and sent out through Fields(). It
// declares no relation, so reading a rule does not bring its details along; they are tied to it
// only by SignInRewardDetail::RuleId.
struct SignInRewardRule {
  std::int64_t Id = 0;
  std::string RuleName;
  std::int64_t CycleDays = 0;
  std::string StartDate;  // the stored date-time as text; empty when unset
  std::string EndDate;
  // The rule list filter takes 0 as every status, so rules stored with 0 cannot be listed on their
  // own.
  std::int64_t Status = 0;
  std::optional<std::string> CreatedAt{};  // null when unset
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};  // deleted rules are never read

  // The keys are part of the client contract, and renaming a member leaves them unchanged. The two
  // kinds of date differ when unset: a rule without start date and creation time has "" under
  // startDate but null under createdAt.
  static auto Fields() {
    using fw::Field;
    using R = SignInRewardRule;
    return std::tuple{Field("id", &R::Id, "", "规则ID"),
                      Field("ruleName", &R::RuleName, "", "规则名称"),
                      Field("cycleDays", &R::CycleDays, "", "周期天数"),
                      Field("startDate", &R::StartDate, "", "开始日期"),
                      Field("endDate", &R::EndDate, "", "结束日期"),
                      Field("status", &R::Status, "", "状态"),
                      Field("createdAt", &R::CreatedAt, "", "创建时间"),
                      Field("updatedAt", &R::UpdatedAt, "", "更新时间"),
                      Field("deletedAt", &R::DeletedAt, "", "删除时间")};
  }
  // Pairs each column with its member explicitly, so reordering the members does no harm. The
  // names come from the table's declaration, so a column renamed there stops this from compiling.
  // A member added without an entry here keeps its default after a read.
  static auto Columns() {
    using fw::db::Col;
    using R = SignInRewardRule;
    return std::tuple{Col(SignInRewardRulesColumns::Id, &R::Id),
                      Col(SignInRewardRulesColumns::RuleName, &R::RuleName),
                      Col(SignInRewardRulesColumns::CycleDays, &R::CycleDays),
                      Col(SignInRewardRulesColumns::StartDate, &R::StartDate),
                      Col(SignInRewardRulesColumns::EndDate, &R::EndDate),
                      Col(SignInRewardRulesColumns::Status, &R::Status),
                      Col(SignInRewardRulesColumns::CreatedAt, &R::CreatedAt),
                      Col(SignInRewardRulesColumns::UpdatedAt, &R::UpdatedAt),
                      Col(SignInRewardRulesColumns::DeletedAt, &R::DeletedAt)};
  }
};

// Serves in both directions: creation and editing take this record, and SignInRewardDetailGetOut
// is an alias of it. A member added or changed here therefore affects the input as well as the
// output.
struct SignInRewardDetail {
  std::int64_t Id = 0;
  // The Id of the owning SignInRewardRule, held as a plain number since no relation loads the rule
  // itself.
  std::int64_t RuleId = 0;
  std::int64_t DayNumber = 0;
  std::int64_t RewardType = 0;
  std::int64_t Quantity = 0;
  std::int64_t Status = 0;
  std::optional<std::string> CreatedAt{};
  std::optional<std::string> UpdatedAt{};
  std::optional<std::string> DeletedAt{};  // deleted details are never read

  // Shares its first keys with SignInListItem, which reads the same table for the reader app but
  // leaves out rewardType, status and the three times. Keep the common keys alike when changing
  // one of them.
  static auto Fields() {
    using fw::Field;
    using D = SignInRewardDetail;
    return std::tuple{Field("id", &D::Id, "", "明细ID"),
                      Field("ruleId", &D::RuleId, "", "规则ID"),
                      Field("dayNumber", &D::DayNumber, "", "签到天数"),
                      Field("rewardType", &D::RewardType, "", "奖励类型"),
                      Field("quantity", &D::Quantity, "", "奖励数量"),
                      Field("status", &D::Status, "", "状态"),
                      Field("createdAt", &D::CreatedAt, "", "创建时间"),
                      Field("updatedAt", &D::UpdatedAt, "", "更新时间"),
                      Field("deletedAt", &D::DeletedAt, "", "删除时间")};
  }
  // Must stay within sign_in_reward_details: CheckReadRecords covers this record, and a column of
  // another table would make start-up fail.
  static auto Columns() {
    using fw::db::Col;
    using D = SignInRewardDetail;
    return std::tuple{Col(SignInRewardDetailsColumns::Id, &D::Id),
                      Col(SignInRewardDetailsColumns::RuleId, &D::RuleId),
                      Col(SignInRewardDetailsColumns::DayNumber, &D::DayNumber),
                      Col(SignInRewardDetailsColumns::RewardType, &D::RewardType),
                      Col(SignInRewardDetailsColumns::Quantity, &D::Quantity),
                      Col(SignInRewardDetailsColumns::Status, &D::Status),
                      Col(SignInRewardDetailsColumns::CreatedAt, &D::CreatedAt),
                      Col(SignInRewardDetailsColumns::UpdatedAt, &D::UpdatedAt),
                      Col(SignInRewardDetailsColumns::DeletedAt, &D::DeletedAt)};
  }
};

}  // namespace model
