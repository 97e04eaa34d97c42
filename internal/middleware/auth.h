// Authentication: turns the `Authorization` header into the caller's id, role and token id,
// or makes the caller a guest.
#pragma once

#include "framework/http/router.h"
#include "utility/jwt/jwt.h"

namespace middleware {

// - no header (or an empty one): the caller is a guest (role "guest"); the chain continues;
// - a header that does not start with "Bearer ": InvalidOperation/invalid_token_format, stop;
// - a token that ParseToken refuses: its error, stop;
// - otherwise the context values `id`, `role` and `jti` come from the token; the chain continues.
// `tokens` must outlive the returned middleware.
fw::http::Middleware Auth(const jwt::Tokens& tokens);

}  // namespace middleware
