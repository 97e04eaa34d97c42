// One-time codes mailed to an account's owner: password-reset codes, and the codes that sign an
// account in while its wrong passwords are over their account-wide ceiling. A code is eight
// characters of an alphabet without look-alikes (32 symbols: 40 bits), so that guessing it,
// within the per-address limits on tries, is hopeless without a lock of the account; only a keyed
// digest of it is kept, in Redis, for the code's lifetime.
//
// Every code of an account stays good until its lifetime ends or one of them is taken: asking
// for a code never spoils the one already on its way (an attacker who asks for codes sends the
// owner usable ones), and a code taken ends them all. The digest is HMAC-SHA256 over the
// account and the code, keyed by a key derived from a secret of the configuration and the
// codes' purpose, so that neither a reader of Redis can find a code from its digest nor a digest
// serve another account or purpose. A code is taken once: the compare-and-take runs as one
// script on the server, so of two requests with the same code only one gets it.
//
// How often codes may be mailed to an account is the rate limiter's (ratelimit::Limiter::
// MailTurn).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "framework/core/error.h"
#include "framework/redis/redis.h"

namespace resetcode {

inline constexpr const char* kKeyPrefix = "resetcodes:";
inline constexpr std::int64_t kDefaultTtl = 900;  // seconds
inline constexpr std::size_t kLength = 8;
// The symbols of a code: digits and capital letters without 0, 1, I and O.
inline constexpr std::string_view kAlphabet = "23456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The code as it was meant, from what someone typed: white space and hyphens dropped, letters
// in capitals.
std::string Normal(std::string_view typed);

// Built once at start-up; safe to share between request threads.
class Codes {
 public:
  // `secret` keys the digests (a key derived from it and `purpose` is used, never the secret
  // itself); `redis` must outlive this object; `ttl_s` is the codes' lifetime (not positive: the
  // default); codes live under `key_prefix` + account.
  Codes(std::string_view secret, fw::redis::Pool* redis, std::int64_t ttl_s = kDefaultTtl,
        std::string key_prefix = kKeyPrefix, std::string_view purpose = "password reset");

  // A new random code for `account` ("user:7"), good beside the account's other live codes. The
  // code itself is kept nowhere: the caller sends it to the owner.
  [[nodiscard]] fw::Result<std::string> Issue(std::string_view account) const;
  // Whether `code` (as typed) is one of the account's live codes.
  [[nodiscard]] fw::Result<bool> Matches(std::string_view account, std::string_view code) const;
  // When `code` is one of the account's live codes, takes it and ends every other: true for one
  // caller only.
  [[nodiscard]] fw::Result<bool> Consume(std::string_view account, std::string_view code) const;
  // Drops one code (issued, then not sent); a failure is logged.
  void Withdraw(std::string_view account, std::string_view code) const;

  [[nodiscard]] std::int64_t ttl_s() const { return ttl_s_; }

 private:
  [[nodiscard]] std::string Digest(std::string_view account, std::string_view code) const;
  [[nodiscard]] std::string KeyOf(std::string_view account) const;

  std::string key_;
  fw::redis::Pool* redis_;
  std::int64_t ttl_s_;
  std::string prefix_;
};

}  // namespace resetcode
