// Password-reset codes: a random code of six digits per account, sent to the account's owner,
// of which only a keyed digest is kept, in Redis, for the code's lifetime.
//
// A new code replaces the account's earlier one. The digest is HMAC-SHA256 over the account and
// the code, keyed by a key derived from a secret of the configuration, so that neither a reader
// of Redis can find a code from its digest (a million candidates would be quickly tried
// otherwise) nor a digest serve another account. A code is accepted once: the compare-and-take
// runs as one script on the server, so of two resets with the same code only one gets it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/redis/redis.h"

namespace resetcode {

inline constexpr const char* kKeyPrefix = "resetcode:";
inline constexpr std::int64_t kDefaultTtl = 900;  // seconds
inline constexpr std::size_t kDigits = 6;

// Built once at start-up; safe to share between request threads.
class Codes {
 public:
  // `secret` keys the digests (a derived key is used, never the secret itself); `redis` must
  // outlive this object; `ttl_s` is the codes' lifetime (not positive: the default).
  Codes(std::string_view secret, fw::redis::Pool* redis, std::int64_t ttl_s = kDefaultTtl);

  // A new random code for `account` ("user:7"), whose digest replaces any earlier code's. The
  // code itself is kept nowhere: the caller sends it to the owner.
  [[nodiscard]] fw::Result<std::string> Issue(std::string_view account) const;
  // Whether `code` is the account's code, within its lifetime.
  [[nodiscard]] fw::Result<bool> Matches(std::string_view account, std::string_view code) const;
  // Takes the account's code away when it is `code`: true for one caller only.
  [[nodiscard]] fw::Result<bool> Consume(std::string_view account, std::string_view code) const;
  // Drops the account's code (one that could not be sent); a failure is logged.
  void Withdraw(std::string_view account) const;

  [[nodiscard]] std::int64_t ttl_s() const { return ttl_s_; }

 private:
  [[nodiscard]] std::string Digest(std::string_view account, std::string_view code) const;

  std::string key_;
  fw::redis::Pool* redis_;
  std::int64_t ttl_s_;
};

}  // namespace resetcode
