#include "internal/logic/admin/admin.h"

#include <spdlog/spdlog.h>

#include "internal/dao/admins.h"
#include "internal/model/do/admins.h"
#include "internal/model/entity/admins.h"
#include "utility/ecode/ecode.h"
#include "utility/password/password.h"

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
  FW_TRY(limiter_.SignInAllowed(ctx, account));  // counted as wrong until the password is right
  auto match = hashing_.Verify(in.Password, (*admin)->PasswordHash);
  if (!match) {
    limiter_.SignInGiveBack(ctx, account);
    return fw::Fail(match.error());  // the hashing pool is full: HTTP 503
  }
  if (!*match) return fw::Fail(ecode::Password);
  limiter_.SignInGiveBack(ctx, account);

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
