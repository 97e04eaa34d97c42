#pragma once

#include <string>

#include "internal/logic/catalogue/catalogue.h"
#include "internal/model/entity/users.h"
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
  const mail::Sender* mailer = nullptr;     // sends codes; must outlive the service
  // The codes that sign an account in past its ceiling of wrong passwords, beside the password
  // (null: such sign-ins are refused); mailed by `mailer`.
  const resetcode::Codes* sign_in_codes = nullptr;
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
  // Checks e-mail and password (and, past the account's ceiling of wrong passwords, the
  // one-time code); the account on success.
  [[nodiscard]] fw::Result<model::entity::Users> Authenticate(const fw::Ctx& ctx,
                                                              const model::UserLoginIn& in) const;
  // Makes a new code of `codes` for the account and mails it to `email`, at most once a minute
  // per account (false: a mail went out within it, nothing sent): the one place codes are sent.
  [[nodiscard]] fw::Result<bool> SendCode(const resetcode::Codes& codes, std::int64_t user_id,
                                          const std::string& email, bool sign_in) const;
  // Whether `sign` authorises a reset of the account now.
  [[nodiscard]] fw::Result<bool> SignMatches(std::int64_t user_id, const std::string& sign) const;

  const jwt::Tokens& tokens_;
  password::HashPool& hashing_;
  const ratelimit::Limiter& limiter_;
  ResetCodes resets_;
  const catalogue::Catalogue& catalogue_;
};

}  // namespace logic
