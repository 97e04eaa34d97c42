// Password hashing: bcrypt of cost 10 through libxcrypt. Hashes from other bcrypt
// implementations ($2a$, $2b$, $2y$) verify as well.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "framework/core/error.h"

namespace password {

inline constexpr int kCost = 10;
// bcrypt reads at most this many bytes of a password and ignores the rest, so a longer password
// would be accepted by any text that shares its first 72 bytes; such passwords are refused
// where a password is chosen.
inline constexpr std::size_t kMaxBytes = 72;

// Whether `plain` is longer than bcrypt can use.
inline bool TooLong(std::string_view plain) {
  return plain.size() > kMaxBytes;
}

// A new bcrypt hash ("$2b$10$...") of `plain` with a fresh random salt.
fw::Result<std::string> Hash(std::string_view plain);
// Whether `plain` matches the stored `hash`; a malformed or non-bcrypt hash never matches.
bool Verify(std::string_view plain, std::string_view hash);

}  // namespace password
