#include "internal/logic/admin/admin.h"

#include <spdlog/spdlog.h>

#include <chrono>

#include "internal/dao/admins.h"
#include "internal/model/do/admins.h"
#include "internal/model/entity/admins.h"
#include "utility/ecode/ecode.h"
#include "utility/password/password.h"
#include "utility/password/totp.h"
#include "utility/resetcode/resetcode.h"

namespace logic {
namespace {

constexpr const char* kAdminRole = "admin";

// The live administrator with this id; `Auth`/`admin_not_found` when there is none.
fw::Result<model::entity::Admins> FindAdmin(const fw::Ctx& ctx, std::int64_t id) {
  auto admin = dao::Admins.Ctx(ctx).WherePri(id).OneAs<model::entity::Admins>();
  if (!admin) return fw::Fail(ecode::Fail.Sub("admin_query_failed"));
  if (!*admin) return fw::Fail(ecode::Auth.Sub("admin_not_found"));
  return std::move(**admin);
}

// A password that bcrypt would cut short is refused like any other invalid field (code 51).
fw::Status CheckPasswordLength(const std::string& plain) {
  if (password::TooLong(plain)) {
    return fw::Fail(fw::Error::Validation("password is longer than 72 bytes"));
  }
  return fw::Ok();
}

}  // namespace

// Past the account's ceiling of wrong passwords: the password is checked only for a request from
// a trusted network, or one that brings the authenticator's code (checked first, used once),
// each within the limit of its address. Without a code the password is not checked at all (it
// would tell a guesser when it is right).
fw::Status sAdmin::SecondFactor(const fw::Ctx& ctx, std::int64_t admin_id,
                                const std::string& code) const {
  const std::string account = "admin:" + std::to_string(admin_id);
  if (limiter_.FromTrustedNetwork(ctx)) return limiter_.SignInFromAddress(ctx, account);
  if (totp_secret_.empty()) return fw::Fail(ratelimit::TooManyRequests());
  const std::string typed = resetcode::Normal(code);
  if (typed.empty()) return fw::Fail(ecode::CodeRequired.Sub("sign_in_code_authenticator"));
  FW_TRY(limiter_.SignInFromAddress(ctx, account));
  const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  const auto step = totp::MatchingStep(totp_secret_, typed, now);
  if (!step) return fw::Fail(ecode::Params.Sub("sign_error"));
  // A code seen once (by whoever watched it typed) never signs in again.
  auto first =
      limiter_.FirstUse(account + ":totp:" + std::to_string(*step), 3 * totp::kStepSeconds);
  if (!first) {
    spdlog::warn("administrator sign-in refused, second factor not recorded: {}",
                 first.error().What());
    return fw::Fail(ecode::Fail);
  }
  if (!*first) return fw::Fail(ecode::Params.Sub("sign_error"));
  return fw::Ok();
}

fw::Result<model::AdminLoginOut> sAdmin::Login(const fw::Ctx& ctx,
                                               const model::AdminLoginIn& in) const {
  FW_TRY(limiter_.SignInAttempt(ctx));
  auto admin = dao::Admins.Ctx(ctx)
                   .Where(dao::Admins.Columns().Username, in.Username)
                   .OneAs<model::entity::Admins>();
  if (!admin) return fw::Fail(ecode::Fail.Sub("database_query_failed"));
  if (!*admin) return fw::Fail(ecode::Auth);
  const std::string account = "admin:" + std::to_string((*admin)->Id);
  // A full hashing pool answers 503 before the attempt is counted (attempts refused for
  // want of a thread must not add up to a lock).
  if (hashing_.Full()) return fw::Fail(fw::Error::Overloaded("password hashing is busy"));
  // Counted as wrong until the password is right.
  const ratelimit::Turn turn = limiter_.SignInTurn(ctx, account);
  if (turn == ratelimit::Turn::kRefused) return fw::Fail(ratelimit::TooManyRequests());
  const bool over = turn == ratelimit::Turn::kOverCeiling;
  if (over) FW_TRY(SecondFactor(ctx, (*admin)->Id, in.Code));
  auto match = hashing_.Verify(in.Password, (*admin)->PasswordHash);
  if (!match) {
    limiter_.SignInGiveBack(ctx, account, !over);
    return fw::Fail(match.error());  // the hashing pool is full: HTTP 503
  }
  if (!*match) return fw::Fail(ecode::Password);
  limiter_.SignInGiveBack(ctx, account, !over);

  auto token = tokens_.GenerateToken((*admin)->Id, kAdminRole);
  if (!token) return fw::Fail(ecode::Fail.Sub("token_generation_failed"));
  return model::AdminLoginOut{.Token = std::move(*token)};
}

fw::Result<model::AdminInfoOut> sAdmin::Info(const fw::Ctx& ctx,
                                             const model::AdminInfoIn& in) const {
  auto admin = FindAdmin(ctx, in.AdminId);
  if (!admin) return fw::Fail(admin.error());
  return model::AdminInfoOut{.Id = admin->Id, .Username = admin->Username, .Role = kAdminRole};
}

fw::Result<model::AdminEditPassOut> sAdmin::EditPass(const fw::Ctx& ctx,
                                                     const model::AdminEditPassIn& in) const {
  FW_TRY(CheckPasswordLength(in.NewPass));
  auto admin = FindAdmin(ctx, in.AdminId);
  if (!admin) return fw::Fail(admin.error());
  auto match = hashing_.Verify(in.OldPass, admin->PasswordHash);
  if (!match) return fw::Fail(match.error());  // the hashing pool is full: HTTP 503
  if (!*match) return fw::Fail(ecode::Password.Sub("password_incorrect"));

  auto hash = hashing_.Hash(in.NewPass);
  if (!hash) {
    if (hash.error().code() == fw::kCodeOverloaded) return fw::Fail(hash.error());
    return fw::Fail(ecode::Fail.Sub("password_encryption_failed"));
  }

  model::do_::Admins data;
  data.PasswordHash = *hash;
  auto updated = dao::Admins.Ctx(ctx).WherePri(admin->Id).Update(data);
  if (!updated) return fw::Fail(ecode::Fail.Sub("password_update_failed"));
  // Every earlier token of the administrator ends, the one of this request too: a sign-in with
  // the new password follows (the answer waits for the revocation's second to pass).
  if (auto revoked = tokens_.RevokeAllOf(admin->Id, kAdminRole, true); !revoked) {
    spdlog::warn("tokens of an administrator whose password changed not revoked: {}",
                 revoked.error().What());
  }
  return model::AdminEditPassOut{.Success = true};
}

}  // namespace logic
