// Who is calling, as the controllers may use it.
//
// Administrator ids and reader ids are separate series: the same number can name an
// administrator and an unrelated reader. Roles inherit routes upwards, so an administrator's
// token may reach a reader-scoped route; there it must not act as the reader whose id happens to
// equal the administrator's. Reader-scoped controllers therefore take the caller's reader id
// only from a reader's token (role user or author); for any other caller they see 0, which the
// services answer as for a caller without a reader account.
#pragma once

#include <cstdint>

#include "framework/core/context.h"
#include "internal/model/io/caller.h"

namespace controller {

// The caller's reader id (users.id), or 0 when the caller is not a signed-in reader.
inline std::int64_t ReaderId(const fw::Ctx& ctx) {
  const std::string role = ctx.Role();
  return (role == "user" || role == "author") ? ctx.Id() : 0;
}

// The caller's administrator id (admins.id), or 0 when the caller is not an administrator.
inline std::int64_t AdminId(const fw::Ctx& ctx) {
  return ctx.Role() == "admin" ? ctx.Id() : 0;
}

// The caller's role and id from the token, for operations that decide per object what the
// caller may touch (books and chapters of an author).
inline model::Caller CallerOf(const fw::Ctx& ctx) {
  return model::Caller{.Role = ctx.Role(), .Id = ctx.Id()};
}

}  // namespace controller
