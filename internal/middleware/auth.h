// Authentication: turns the `Authorization` header into the caller's id, role and token id,
// or makes the caller a guest.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "framework/http/router.h"
#include "utility/jwt/jwt.h"

namespace middleware {

// - no header (or an empty one): the caller is a guest (role "guest"); the chain continues;
// - a header that does not start with "Bearer ": InvalidOperation/invalid_token_format, stop;
// - a token that ParseToken refuses: its error, stop;
// - otherwise the context values `id`, `role` and `jti` come from the token; the chain continues.
// `tokens` must outlive the returned middleware.
fw::http::Middleware Auth(const jwt::Tokens& tokens);

// Keys read in the round trip of the token check on the routes that read them next (the
// catalogue's generations, on the catalogue's lists): those requests go to Redis once, and every
// other request reads no more than its token needs.
struct ReadAlong {
  std::vector<std::string> keys;
  // Method (upper case) and declared path of each route that reads them.
  std::vector<std::pair<std::string, std::string>> routes;
};
// The same, with the values of `along.keys` read along on its routes into the request's
// generations.
fw::http::Middleware Auth(const jwt::Tokens& tokens, ReadAlong along);

}  // namespace middleware
