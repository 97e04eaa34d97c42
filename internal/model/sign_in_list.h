// One day of the offered sign-in rule as the reader app shows it.
#pragma once

#include <cstdint>
#include <tuple>

#include "framework/core/fields.h"
#include "framework/db/db.h"
#include "internal/model/table/sign_in_reward_details.h"

namespace model {

struct SignInListItem {
  std::int64_t Id = 0;  // the detail's id
  std::int64_t RuleId = 0;
  std::int64_t DayNumber = 0;
  std::int64_t Quantity = 0;
  bool IsClaimed = false;  // computed: the reader signed in on this detail under this rule

  static auto Fields() {
    using fw::Field;
    using I = SignInListItem;
    return std::tuple{Field("id", &I::Id, "", "明细ID"), Field("ruleId", &I::RuleId, "", "规则ID"),
                      Field("dayNumber", &I::DayNumber, "", "签到天数"),
                      Field("quantity", &I::Quantity, "", "奖励数量"),
                      Field("isClaimed", &I::IsClaimed, "", "是否已领取")};
  }
  // The columns read; `IsClaimed` has none.
  static auto Columns() {
    using fw::db::Col;
    using I = SignInListItem;
    return std::tuple{Col(SignInRewardDetailsColumns::Id, &I::Id),
                      Col(SignInRewardDetailsColumns::RuleId, &I::RuleId),
                      Col(SignInRewardDetailsColumns::DayNumber, &I::DayNumber),
                      Col(SignInRewardDetailsColumns::Quantity, &I::Quantity)};
  }
};

}  // namespace model
