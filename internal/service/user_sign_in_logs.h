#pragma once

#include "framework/core/context.h"
#include "internal/model/io/user_sign_in_logs.h"

namespace service {

// The readers' daily sign-in: one paid sign-in per reader, rule and calendar date.
class IUserSignInLogs {
 public:
  virtual ~IUserSignInLogs() = default;
  virtual fw::Result<model::UserSignInLogSignOut> Sign(
      const fw::Ctx& ctx, const model::UserSignInLogSignIn& in) const = 0;
};

}  // namespace service
