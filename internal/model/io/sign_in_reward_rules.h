// Input and output records of the sign-in reward rule service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "internal/model/sign_in_reward.h"

namespace model {

struct SignInRewardRulesCreateIn {
  std::string RuleName;
  std::int64_t CycleDays = 0;
  std::string StartDate;  // read leniently; text that is no date leaves the column unset
  std::string EndDate;
  std::int64_t Status = 0;
};

struct SignInRewardRulesUpdateIn {
  std::int64_t Id = 0;
  std::string RuleName;
  std::int64_t CycleDays = 0;
  std::string StartDate;  // text that is no date keeps the stored date
  std::string EndDate;
  std::int64_t Status = 0;
};

struct SignInRewardRulesListIn {
  std::int64_t Page = 0;
  std::int64_t Size = 0;
  std::int64_t Status = 0;  // 0: every status
  std::string RuleName;     // substring; "%" and "_" stay wildcards
};

struct SignInRewardRulesDeleteIn {
  std::int64_t Id = 0;
};

struct SignInRewardRulesSetStatusIn {
  std::int64_t Id = 0;
  std::int64_t Status = 0;
};

struct SignInRewardRulesCRUDOut {
  bool Success = false;
};

struct SignInRewardRulesListOut {
  std::int64_t Total = 0;
  std::vector<SignInRewardRule> List;
};

}  // namespace model
