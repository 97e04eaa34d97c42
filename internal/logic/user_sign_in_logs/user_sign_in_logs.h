#pragma once

#include "internal/logic/user_sign_in_logs/sign_in_zone.h"
#include "internal/service/user_sign_in_logs.h"

namespace logic {

class sUserSignInLogs final : public service::IUserSignInLogs {
 public:
  // `zone`: the zone whose calendar dates count (activity.signInZone); `sign_in_date` is stored
  // as the wall-clock time of that zone.
  explicit sUserSignInLogs(SignInZone zone) : zone_(zone) {}

  fw::Result<model::UserSignInLogSignOut> Sign(const fw::Ctx& ctx,
                                               const model::UserSignInLogSignIn& in) const override;

 private:
  SignInZone zone_;
};

}  // namespace logic
