/*
 * Refuses callers without a reader id and ids without a live account, the latter by a locking
 * read, and blanks e-mail addresses in answers to other viewers.
 */
#include "internal/logic/reader/reader.h"

#include "internal/dao/users.h"
#include "utility/ecode/ecode.h"

namespace logic::reader {

fw::Status RequireSignedIn(std::int64_t user_id) {
  if (user_id == 0) return fw::Fail(ecode::Logout);
  return fw::Ok();
}

fw::Status RequireLive(const fw::Ctx& ctx, std::int64_t user_id, const fw::Error& failed) {
  auto found = dao::Users.Ctx(ctx).WherePri(user_id).LockUpdate().Exists();
  if (!found) return fw::Fail(failed);
  if (!*found) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
  return fw::Ok();
}

void KeepEmailPrivate(const fw::Ctx& ctx, std::int64_t reader_id, model::User& user) {
  // The test for 0 keeps a guest from matching a record whose id is 0.
  if (ctx.Role() == "admin" || (reader_id != 0 && reader_id == user.id)) return;
  user.email.clear();
}

}  // namespace logic::reader
