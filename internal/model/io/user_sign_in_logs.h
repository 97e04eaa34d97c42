// Input and output records of the readers' sign-in: the list of the offered rule (a rule-service
// operation) and the sign-in itself.
#pragma once

#include <chrono>
#include <cstdint>
#include <vector>

#include "internal/model/sign_in_list.h"

namespace model {

struct SignInListIn {
  std::int64_t UserId = 0;  // the caller's reader id; 0 for a caller without a reader account
};

struct SignInListOut {
  std::int64_t Id = 0;  // the offered rule
  std::vector<SignInListItem> List;
};

struct UserSignInLogSignIn {
  std::int64_t UserId = 0;
  std::int64_t RuleId = 0;
  std::int64_t RewardDetailId = 0;
  // The moment of the sign-in, given by the caller (the controller passes the current time).
  // Its calendar date in the sign-in zone is the date the sign-in counts for.
  std::chrono::system_clock::time_point SignInDate{};
};

struct UserSignInLogSignOut {
  bool Success = false;  // false: already signed in for this rule on this date; nothing written
};

}  // namespace model
