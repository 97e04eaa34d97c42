#pragma once

#include <string>

#include "internal/service/admin.h"
#include "utility/jwt/jwt.h"
#include "utility/password/hash_pool.h"
#include "utility/ratelimit/ratelimit.h"

namespace logic {

class sAdmin final : public service::IAdmin {
 public:
  // Passwords are hashed and verified on `hashing`; sign-in is rate-limited by `limiter`. Past
  // an account's ceiling of wrong passwords an administrator signs in from the limiter's trusted
  // networks, or with the code of the authenticator app whose secret is `totp_secret` (its
  // bytes; empty: no such second factor).
  sAdmin(const jwt::Tokens& tokens, password::HashPool& hashing, const ratelimit::Limiter& limiter,
         std::string totp_secret = {})
      : tokens_(tokens),
        hashing_(hashing),
        limiter_(limiter),
        totp_secret_(std::move(totp_secret)) {}

  // Charges the account's attempt before verifying; only a wrong password leaves it charged.
  fw::Result<model::AdminLoginOut> Login(const fw::Ctx& ctx,
                                         const model::AdminLoginIn& in) const override;
  fw::Result<model::AdminInfoOut> Info(const fw::Ctx& ctx,
                                       const model::AdminInfoIn& in) const override;
  // Refuses an overlong new password before any query, and hashes it only once the old one
  // matches.
  fw::Result<model::AdminEditPassOut> EditPass(const fw::Ctx& ctx,
                                               const model::AdminEditPassIn& in) const override;

 private:
  [[nodiscard]] fw::Status SecondFactor(const fw::Ctx& ctx, std::int64_t admin_id,
                                        const std::string& code) const;

  const jwt::Tokens& tokens_;
  password::HashPool& hashing_;
  const ratelimit::Limiter& limiter_;
  const std::string totp_secret_;
};

}  // namespace logic
