/*
 * Issues six-digit password reset codes and checks them against Redis. Issue draws a code, stores
 * only its keyed digest under the account with an expiry, and returns the plain code to the
 * caller. Matches and Consume recompute the digest and let a script compare it on the server;
 * Consume also deletes it, so a code works once.
 */
#include "utility/resetcode/resetcode.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cstdio>

namespace resetcode {
namespace {

// Returns the 32 raw bytes of HMAC-SHA256, not text; Digest passes them through Hex before they go
// to Redis.
std::string Hmac(std::string_view key, std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), &length);
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// A uniformly drawn number below 10^kDigits from the secure random source (draws at or above
// the largest multiple of 10^kDigits are thrown away, so no code is likelier than another).
fw::Result<std::uint32_t> RandomCode() {
  constexpr std::uint32_t kRange = 1000000;
  // Works out to 4294000000, so each code comes from exactly 4294 draws. The 967296 values from
  // there upwards are drawn again.
  constexpr std::uint32_t kLimit = 0xFFFFFFFFu - 0xFFFFFFFFu % kRange;
  for (;;) {
    std::uint32_t draw = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&draw), sizeof draw) != 1) {
      return fw::Fail(fw::Error::Internal("reset code: the secure random source failed"));
    }
    if (draw < kLimit) return draw % kRange;
  }
}

// Takes the account's digest away when it equals the given one: 1 when taken, else 0.
constexpr const char* kConsumeScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then redis.call('DEL', KEYS[1]) return 1 end "
    "return 0";
// Leaves the digest in place. A missing or expired key makes GET return false, which equals no
// digest, so the answer is 0.
constexpr const char* kMatchScript =
    "if redis.call('GET', KEYS[1]) == ARGV[1] then return 1 end return 0";

}  // namespace

// Derives the key from the secret with a fixed label, which separates it from other uses of that
// secret. Changing either makes outstanding codes stop matching.
Codes::Codes(std::string_view secret, fw::redis::Pool* redis, std::int64_t ttl_s)
    : key_(Hmac(secret, "brimlet password reset codes")),
      redis_(redis),
      ttl_s_(ttl_s > 0 ? ttl_s : kDefaultTtl) {}

// Includes the account, so a digest stored for one account does not match the same code for
// another.
std::string Codes::Digest(std::string_view account, std::string_view code) const {
  std::string text(account);
  text += '\n';
  text += code;
  return Hex(Hmac(key_, text));
}

fw::Result<std::string> Codes::Issue(std::string_view account) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto number = RandomCode();
  if (!number) return fw::Fail(number.error());
  std::array<char, kDigits + 1> text{};
  // Pads with leading zeros, so 42 becomes "000042"; the buffer has one extra byte for the
  // terminator.
  std::snprintf(text.data(), text.size(), "%06u", static_cast<unsigned>(*number));
  std::string code(text.data(), kDigits);
  // Overwrites an earlier digest of the account, so only the newest code is valid.
  FW_TRY(redis_->SetEx(kKeyPrefix + std::string(account), ttl_s_, Digest(account, code)));
  return code;
}

fw::Result<bool> Codes::Matches(std::string_view account, std::string_view code) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto same =
      redis_->EvalInt(kMatchScript, {kKeyPrefix + std::string(account)}, {Digest(account, code)});
  if (!same) return fw::Fail(same.error());
  return *same == 1;
}

// Compare and delete are one script, so of two simultaneous calls with the right code only one
// gets true.
fw::Result<bool> Codes::Consume(std::string_view account, std::string_view code) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto taken =
      redis_->EvalInt(kConsumeScript, {kKeyPrefix + std::string(account)}, {Digest(account, code)});
  if (!taken) return fw::Fail(taken.error());
  return *taken == 1;
}

// If the delete fails, the code stays usable until its expiry.
void Codes::Withdraw(std::string_view account) const {
  if (redis_ == nullptr) return;
  if (auto dropped = redis_->Del(kKeyPrefix + std::string(account)); !dropped) {
    spdlog::warn("reset code not withdrawn: {}", dropped.error().What());
  }
}

}  // namespace resetcode
