/*
 * Creates and checks bcrypt hashes through libxcrypt, with the work area allocated per call so
 * that concurrent calls share no state. Hash reports failures as errors, while Verify answers
 * false for them.
 */
#include "utility/password/password.h"

#include <crypt.h>
#include <openssl/crypto.h>

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace password {
namespace {

// crypt_rn picks its algorithm from the prefix, so this check keeps Verify from running other
// schemes.
bool IsBcrypt(std::string_view hash) {
  return hash.starts_with("$2a$") || hash.starts_with("$2b$") || hash.starts_with("$2y$");
}

// crypt_rn wants NUL-terminated texts: a password with an embedded NUL would be cut short, so it
// is refused instead.
bool HasNul(std::string_view text) {
  return text.find('\0') != std::string_view::npos;
}

}  // namespace

fw::Result<std::string> Hash(std::string_view plain) {
  if (HasNul(plain)) return fw::Fail(fw::Error::Internal("password contains a NUL byte"));
  std::array<char, CRYPT_GENSALT_OUTPUT_SIZE> salt{};
  // With no random bytes passed in, libxcrypt draws them from the operating system.
  if (crypt_gensalt_rn("$2b$", kCost, nullptr, 0, salt.data(), static_cast<int>(salt.size())) ==
      nullptr) {
    return fw::Fail(fw::Error::Internal("bcrypt salt generation failed"));
  }
  auto data = std::make_unique<crypt_data>();  // about 32 KiB: kept off the stack
  const std::string key(plain);
  const char* out = crypt_rn(key.c_str(), salt.data(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*')
    return fw::Fail(fw::Error::Internal("bcrypt hashing failed"));
  return std::string(out);
}

bool Verify(std::string_view plain, std::string_view hash) {
  if (!IsBcrypt(hash) || HasNul(plain) || HasNul(hash)) return false;
  auto data = std::make_unique<crypt_data>();
  const std::string key(plain);
  const std::string setting(hash);
  // The stored hash doubles as the setting: its cost and salt are reused, so hashes of a cost
  // other than kCost verify too.
  const char* out = crypt_rn(key.c_str(), setting.c_str(), data.get(), sizeof(crypt_data));
  if (out == nullptr || out[0] == '*') return false;
  const std::size_t length = std::strlen(out);
  // Lengths are compared first because CRYPTO_memcmp reads `length` bytes from both sides, in a
  // time that does not depend on where they differ.
  return length == hash.size() && CRYPTO_memcmp(out, hash.data(), length) == 0;
}

}  // namespace password
