// Rate limits of sign-in, registration and password reset, counted in Redis so that they hold
// across several server processes.
//
// Each limit is a fixed window: the first hit creates a counter that expires `window_s` seconds
// later; while the counter is at its limit further attempts are refused. Counters are kept per
// client address (every attempt counts) and per account. Wrong passwords are counted per account
// and client address together, and once more per account: one address that sends wrong
// passwords is refused for that account, for itself only. The account's own counter is a ceiling
// well above that: once wrong passwords from many addresses together reach it, a password alone
// no longer signs the account in, but it is not locked either (a lockout would be a denial of
// service on its owner): a reader or author signs in with the password and a one-time code
// mailed to the account, an administrator from a trusted network or with the second factor
// (the caller's decision, told by SignInTurn). Guessing stays bounded by the per-address limits
// and needs the mailbox or the second factor past the ceiling. Right passwords never count, so
// an account that signs in often is never held up by its own successes. Wrong reset codes are
// counted per account and address: once `reset_lock_after` came from one address within the lock
// period, every reset of the account from that address is refused, the right code included,
// until the lock expires; reset codes are long enough (see utility/resetcode) that no
// account-wide lock is needed. Requests for a code are counted per address; at most one mail of
// codes goes to an account per minute (resetcode::Codes::MayMail).
//
// The per-account rules are taken before the password or code is checked and given back when
// it was right: a check is counted as wrong while it runs. Checking first and counting after
// would let every attempt that arrives while others are still being checked (a bcrypt takes
// tens of milliseconds; many server processes may check at once) pass the limit.
//
// A refused attempt answers InvalidOperation (code 3) with the sub-key "too_many_requests": the
// envelope stays the same for every routed answer, code 3 already means "this operation is not
// allowed now" to the clients, and unlike code 2 it does not read as a server fault to retry at
// once; the sub-key (its own message text, the catalogue having none for it) names the cause.
//
// When Redis cannot be reached, sign-in and registration go on without their limits (the
// failure is logged), and password resets are refused with Fail (code 2): a reset guarded by a
// limit that cannot be counted must not be open to guessing.
//
// The client address is the TCP peer address. X-Forwarded-For is read only when the peer is one
// of the configured trusted proxies: then the address is its rightmost entry that is not itself
// a trusted proxy.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "framework/config/config.h"
#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/redis/redis.h"

namespace ratelimit {

// At most `limit` hits per `window_s` seconds; a limit of 0 turns the rule off.
struct Rule {
  std::int64_t limit = 0;
  std::int64_t window_s = 60;
};

struct Settings {
  bool enabled = true;
  std::string key_prefix = "ratelimit:";
  std::vector<std::string> trusted_proxies;
  // Networks ("10.0.0.0/8", "192.0.2.7", "fd00::/8") from which an administrator signs in with
  // the password alone while the account is over its ceiling of wrong passwords.
  std::vector<std::string> trusted_networks;
  Rule sign_in_per_address{50, 300};
  Rule sign_in_failures_per_account_address{10, 300};  // wrong passwords of one account from
                                                       // one address
  Rule sign_in_failures_per_account{100, 300};         // wrong passwords of one account in all:
                                                       // past it a second factor is needed
  Rule register_per_address{10, 3600};
  Rule register_per_account{5, 3600};
  Rule feedback_per_account{10, 60};  // feedback sent by one account
  Rule reset_per_address{10, 900};
  std::int64_t reset_lock_after = 5;  // wrong codes from one address within reset_lock_s; 0: no
                                      // lock
  std::int64_t reset_lock_s = 900;
  std::int64_t code_mail_interval_s = 60;  // at most one mail of codes per account in it
};

// The settings under `rateLimit.` (see config/config.example.yaml); missing keys keep the
// defaults above.
Settings SettingsFrom(const fw::config::Config& config);

// The error of a refused attempt: InvalidOperation with the sub-key "too_many_requests".
fw::Error TooManyRequests();

// Whether every entry of `settings.trusted_networks` is an address or a network with a prefix
// length; start-up stops otherwise, naming the entry.
fw::Status CheckNetworks(const Settings& settings);

// How a password check of an account may go on.
enum class Turn {
  kCounted,      // taken, counted as a wrong password until it turns out right
  kRefused,      // refused: too many wrong passwords of the account from this address
  kOverCeiling,  // nothing taken: the account's wrong passwords reached its ceiling
};

// The client address of a request: the TCP peer address without its port, or, from a trusted
// proxy, the rightmost X-Forwarded-For entry that is not a trusted proxy.
std::string ClientAddress(const fw::Request& request, const std::vector<std::string>& trusted);

// Built once at start-up; safe to share between request threads.
class Limiter {
 public:
  // `redis` must outlive the limiter.
  Limiter(Settings settings, fw::redis::Pool* redis);

  // A sign-in attempt from the request's address: counted, refused over the limit.
  [[nodiscard]] fw::Status SignInAttempt(const fw::Ctx& ctx) const;
  // Takes one password check of `account` (for example "user:7", "admin:3") from the request's
  // address, counted as a wrong password on both counters, unless the account's wrong passwords
  // (and the checks still running) from that address reached their limit (kRefused) or those
  // from all addresses together reached the ceiling (kOverCeiling). A wrong password needs
  // nothing more. Redis unreachable: kCounted, nothing counted (logged).
  [[nodiscard]] Turn SignInTurn(const fw::Ctx& ctx, std::string_view account) const;
  // Over the ceiling: takes one check (of a second factor, then the password) counted on the
  // counter of the account from the request's address only; refused at its limit.
  [[nodiscard]] fw::Status SignInFromAddress(const fw::Ctx& ctx, std::string_view account) const;
  // The password was right, or was not checked after all: the check taken is given back (with
  // `whole` false, one taken by SignInFromAddress).
  void SignInGiveBack(const fw::Ctx& ctx, std::string_view account, bool whole = true) const;
  // Whether the request comes from one of the trusted networks.
  [[nodiscard]] bool FromTrustedNetwork(const fw::Ctx& ctx) const;
  // True the first time `what` is named within `ttl_s` seconds, across every process (a
  // one-time password used once).
  [[nodiscard]] fw::Result<bool> FirstUse(std::string_view what, std::int64_t ttl_s) const;

  // A registration attempt of `email` from the request's address.
  [[nodiscard]] fw::Status RegisterAttempt(const fw::Ctx& ctx, std::string_view email) const;

  // Feedback sent by `account` ("user:7"): counted, refused over the limit. Redis unreachable:
  // let through (logged).
  [[nodiscard]] fw::Status FeedbackAttempt(std::string_view account) const;

  // A password-reset request from the request's address (the code and the reset routes).
  [[nodiscard]] fw::Status ResetAttempt(const fw::Ctx& ctx) const;
  // Takes one code comparison of `account` from the request's address, counted as a wrong
  // code: refused while the account's resets from that address are locked, or when its wrong
  // codes from that address and the comparisons still running reached the setting.
  [[nodiscard]] fw::Status ResetAllowed(const fw::Ctx& ctx, std::string_view account) const;
  // The code was wrong: locks the account's resets from that address when its wrong codes
  // reached the setting.
  [[nodiscard]] fw::Status ResetFailed(const fw::Ctx& ctx, std::string_view account) const;
  // The code was right: the comparison taken is given back.
  void ResetGiveBack(const fw::Ctx& ctx, std::string_view account) const;

  // Whether a mail of one-time codes (of `purpose`: "reset", "signin") may go to `account` now:
  // true once per code_mail_interval_s, across every process (the turn is taken); false while a
  // mail went out within it. Redis unreachable: its error.
  [[nodiscard]] fw::Result<bool> MailTurn(std::string_view purpose, std::string_view account) const;
  // The turn back (the mail could not be sent).
  void GiveBackMailTurn(std::string_view purpose, std::string_view account) const;

  [[nodiscard]] const Settings& settings() const { return settings_; }

 private:
  // The Redis key of one counter: prefix, bucket, digest of the subject.
  [[nodiscard]] std::string Key(std::string_view bucket, std::string_view subject) const;
  [[nodiscard]] std::string Address(const fw::Ctx& ctx) const;
  // Counts one hit; true when it is within the limit.
  [[nodiscard]] fw::Result<bool> Hit(const Rule& rule, const std::string& key) const;
  // The subject of the counters of one account and one address.
  [[nodiscard]] std::string AccountFrom(const fw::Ctx& ctx, std::string_view account) const;
  // Counts one hit on both counters (of one account from one address, `pair`, and of the
  // account, `whole`) unless either reached its limit or `lock` (when not empty) exists; a limit
  // of 0 leaves its counter out. One script run on the server.
  [[nodiscard]] fw::Result<Turn> Take(const std::string& pair, std::int64_t pair_limit,
                                      const std::string& whole, std::int64_t whole_limit,
                                      std::int64_t window_s, const std::string& lock) const;
  // Takes back one hit of each counter that still exists.
  void GiveBack(const std::vector<std::string>& keys) const;

  struct Network {
    int family = 0;
    unsigned char bytes[16] = {};
    int prefix = 0;
  };

  const Settings settings_;
  fw::redis::Pool* redis_;
  std::vector<Network> networks_;
};

}  // namespace ratelimit
