// Password hashing: bcrypt of cost 10 through libxcrypt. Hashes from other bcrypt
// implementations ($2a$, $2b$, $2y$) verify as well.
#pragma once

#include <string>
#include <string_view>

#include "framework/core/error.h"

namespace password {

inline constexpr int kCost = 10;

// A new bcrypt hash ("$2b$10$...") of `plain` with a fresh random salt.
fw::Result<std::string> Hash(std::string_view plain);
// Whether `plain` matches the stored `hash`; a malformed or non-bcrypt hash never matches.
bool Verify(std::string_view plain, std::string_view hash);

}  // namespace password
