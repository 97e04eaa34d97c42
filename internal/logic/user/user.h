#pragma once

#include <string>

#include "internal/service/user.h"
#include "utility/jwt/jwt.h"

namespace logic {

class sUser final : public service::IUser {
 public:
  // `verify_code` authorises password resets (an empty code authorises none).
  sUser(const jwt::Tokens& tokens, std::string verify_code)
      : tokens_(tokens), verify_code_(std::move(verify_code)) {}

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
  std::string verify_code_;
};

}  // namespace logic
