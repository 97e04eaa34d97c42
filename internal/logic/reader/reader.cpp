/*
 * Checks the reader before a reader-scoped operation goes on: one function looks only at the id,
 * the other finds and locks the row.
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
  // The lock lasts no longer than the transaction `ctx` carries.
  auto found = dao::Users.Ctx(ctx).WherePri(user_id).LockUpdate().Exists();
  if (!found) return fw::Fail(failed);
  if (!*found) return fw::Fail(ecode::NotFound.Sub("user_not_found"));
  return fw::Ok();
}

}  // namespace logic::reader
