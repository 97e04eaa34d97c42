#pragma once

#include <string>

#include "internal/service/user.h"
#include "utility/jwt/jwt.h"
#include "utility/password/hash_pool.h"
#include "utility/ratelimit/ratelimit.h"

namespace logic {

class sUser final : public service::IUser {
 public:
  // `verify_code` authorises password resets (an empty code authorises none). Passwords are
  // hashed and verified on `hashing`; sign-in, registration and resets are rate-limited by
  // `limiter`.
  sUser(const jwt::Tokens& tokens, password::HashPool& hashing, const ratelimit::Limiter& limiter,
        std::string verify_code)
      : tokens_(tokens),
        hashing_(hashing),
        limiter_(limiter),
        verify_code_(std::move(verify_code)) {}

  fw::Result<model::UserSuccessOut> Register(const fw::Ctx& ctx,
                                             const model::UserRegisterIn& in) const override;
  fw::Result<model::UserTokenOut> Login(const fw::Ctx& ctx,
                                        const model::UserLoginIn& in) const override;
  fw::Result<model::UserTokenOut> AuthorLogin(const fw::Ctx& ctx,
                                              const model::UserLoginIn& in) const override;
  fw::Result<model::UserSuccessOut> Code(const fw::Ctx& ctx,
                                         const model::UserCodeIn& in) const override;
  fw::Result<model::UserSuccessOut> EditPass(const fw::Ctx& ctx,
                                             const model::UserEditPassIn& in) const override;
  fw::Result<model::UserInfoOut> Info(const fw::Ctx& ctx,
                                      const model::UserInfoIn& in) const override;
  fw::Result<model::UserSuccessOut> Delete(const fw::Ctx& ctx,
                                           const model::UserDeleteIn& in) const override;
  fw::Result<model::UserSuccessOut> Logout(const fw::Ctx& ctx,
                                           const model::UserLogoutIn& in) const override;

 private:
  const jwt::Tokens& tokens_;
  password::HashPool& hashing_;
  const ratelimit::Limiter& limiter_;
  std::string verify_code_;
};

}  // namespace logic
