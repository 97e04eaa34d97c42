#pragma once

#include <string>

#include "internal/logic/catalogue/catalogue.h"
#include "internal/service/user.h"
#include "utility/jwt/jwt.h"
#include "utility/mail/mail.h"
#include "utility/password/hash_pool.h"
#include "utility/ratelimit/ratelimit.h"
#include "utility/resetcode/resetcode.h"

namespace logic {

// How password resets are authorised (`user.resetCodes`).
struct ResetCodes {
  // false ("mailed", the default): `/user/code` makes a code for the account and mails it to
  // the account's address; a reset takes that code once, within its lifetime. true ("fixed"):
  // every reset is authorised by the one configured code (`user.verifyCode`; empty: none), for
  // closed test installations only.
  bool fixed = false;
  std::string fixed_code;
  const resetcode::Codes* codes = nullptr;  // mailed: the codes; must outlive the service
  const mail::Sender* mailer = nullptr;     // mailed: sends them; must outlive the service
};

class sUser final : public service::IUser {
 public:
  // `resets` says how password resets are authorised. Passwords are hashed and verified on
  // `hashing`; sign-in, registration and resets are rate-limited by `limiter`.
  // An account's deletion moves the books' generation of `catalogue` (its author row goes,
  // and book lists show authors); it must outlive the service.
  sUser(const jwt::Tokens& tokens, password::HashPool& hashing, const ratelimit::Limiter& limiter,
        ResetCodes resets, const catalogue::Catalogue& catalogue)
      : tokens_(tokens),
        hashing_(hashing),
        limiter_(limiter),
        resets_(std::move(resets)),
        catalogue_(catalogue) {}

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
  // Makes the account's new reset code and mails it to `email`: the one place a code is sent.
  [[nodiscard]] fw::Status SendResetCode(std::int64_t user_id, const std::string& email) const;
  // Whether `sign` authorises a reset of the account now.
  [[nodiscard]] fw::Result<bool> SignMatches(std::int64_t user_id, const std::string& sign) const;

  const jwt::Tokens& tokens_;
  password::HashPool& hashing_;
  const ratelimit::Limiter& limiter_;
  ResetCodes resets_;
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic
