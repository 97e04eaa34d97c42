// Input and output records of the sign-in reward detail service. Creation and editing take a
// model::SignInRewardDetail itself.
#pragma once

#include <cstdint>
#include <vector>

#include "internal/model/sign_in_reward.h"

namespace model {

struct SignInRewardDetailListIn {
  std::int64_t RuleId = 0;
};

struct SignInRewardDetailGetIn {
  std::int64_t Id = 0;
};

struct SignInRewardDetailDeleteIn {
  std::int64_t Id = 0;
};

struct SignInRewardDetailSetStatusIn {
  std::int64_t Id = 0;
  std::int64_t Status = 0;
};

struct SignInRewardDetailListOut {
  std::vector<SignInRewardDetail> List;
};

using SignInRewardDetailGetOut = SignInRewardDetail;

struct SignInRewardDetailDeleteOut {
  bool Success = false;
};

struct SignInRewardDetailSetStatusOut {
  bool Success = false;
};

}  // namespace model
