/*
 * Limits sign-ins, registrations, feedback, password resets and code mails with counters and marks
 * in Redis, stored under prefixed keys that hold digests of addresses and accounts. Hit counts an
 * attempt and then compares, so refused attempts count too; Take checks and counts in one script
 * before a password or code is compared, and the caller gives the count back when it should not
 * stand. For resets the order is ResetAllowed, the comparison, then ResetFailed or ResetGiveBack.
 * When Redis fails, sign-in, registration and feedback go on, resets are refused, and FirstUse and
 * MailTurn pass the error to their caller.
 */
#include "utility/ratelimit/ratelimit.h"

#include <arpa/inet.h>
#include <openssl/evp.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <iterator>
#include <optional>

#include "utility/ecode/ecode.h"

namespace ratelimit {
namespace {

// Rules read with the same prefix share one "window" setting, while each has its own limit key and
// its own fallback. A negative limit becomes 0, which switches the rule off; a window below one
// second is replaced by the fallback, since it ends up as a key's expiry.
Rule RuleFrom(const fw::config::Config& config, const std::string& prefix, const char* limit_key,
              Rule fallback) {
  Rule rule;
  rule.limit = std::max<std::int64_t>(0, config.IntOr(prefix + limit_key, fallback.limit));
  rule.window_s = config.IntOr(prefix + "window", fallback.window_s);
  if (rule.window_s < 1) rule.window_s = fallback.window_s;
  return rule;
}

// Splits at commas, trims blanks and tabs, and drops empty items: " a, ,b" gives "a" and "b", and
// an empty text gives an empty list.
std::vector<std::string> SplitList(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find(',', start);
    if (end == std::string::npos) end = text.size();
    std::string item = text.substr(start, end - start);
    const auto first = item.find_first_not_of(" \t");
    const auto last = item.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(item.substr(first, last - first + 1));
    // For the last item this is size + 1, which ends the loop; a text ending in a comma gets one
    // more round with an empty item, which is dropped.
    start = end + 1;
  }
  return out;
}

bool Contains(const std::vector<std::string>& list, std::string_view item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// The peer address without its port ("127.0.0.1:5000" -> "127.0.0.1", "::1:5000" -> "::1").
std::string WithoutPort(const std::string& address) {
  // The last colon is taken as the start of the port, so an IPv6 address must arrive with its
  // port, or its last group would be cut off.
  const auto colon = address.rfind(':');
  return colon == std::string::npos ? address : address.substr(0, colon);
}

// Subjects (addresses, e-mail addresses) are stored as digests: keys stay short whatever the
// client sent, and no e-mail address is written to Redis.
std::string Digest(std::string_view subject) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  EVP_Digest(subject.data(), subject.size(), out.data(), &length, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Keeps the first 16 of the 32 bytes of SHA-256, giving 32 hex digits. Changing the length or
  // the hash renames every key, so running counters and locks would no longer be found.
  for (unsigned int i = 0; i < 16 && i < length; ++i) {
    hex += kHex[out[i] >> 4];
    hex += kHex[out[i] & 0xF];
  }
  return hex;
}

// E-mail addresses are compared by the database without regard to case and trailing blanks;
// the per-account counter of a registration follows it.
std::string NormalEmail(std::string_view email) {
  std::string out(email);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  // The lambda takes an unsigned char because std::tolower is undefined for negative values, which
  // bytes above 0x7F would be where char is signed.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// One script run on the server, so that two attempts (of any process) never both see room
// for one: counted on both counters only while both are below their limits (a limit of 0 leaves
// its counter out) and no lock key exists. 1: counted; 0: refused (the lock, or the pair's
// limit); 2: the account's counter is at its limit (nothing counted).
//   KEYS: the counter of the account from one address, the account's counter, the lock key
//   ARGV: the two limits, the window, "1" when the lock key counts
constexpr const char* kTakeScript =
    "if ARGV[4] == '1' and redis.call('EXISTS', KEYS[3]) == 1 then return 0 end "
    "local pair, whole = tonumber(ARGV[1]), tonumber(ARGV[2]) "
    "if pair > 0 and tonumber(redis.call('GET', KEYS[1]) or '0') >= pair then return 0 end "
    "if whole > 0 and tonumber(redis.call('GET', KEYS[2]) or '0') >= whole then return 2 end "
    "if pair > 0 and redis.call('INCR', KEYS[1]) == 1 then "
    "redis.call('EXPIRE', KEYS[1], ARGV[3]) end "
    "if whole > 0 and redis.call('INCR', KEYS[2]) == 1 then "
    "redis.call('EXPIRE', KEYS[2], ARGV[3]) end "
    "return 1";
// A counter that expired meanwhile is not brought back (without an expiry) below zero.
constexpr const char* kFirstUseScript =
    "if redis.call('SET', KEYS[1], '1', 'NX', 'EX', ARGV[1]) then return 1 end return 0";
// DECR leaves the remaining expiry of a key as it was, so giving a count back does not lengthen
// the window.
constexpr const char* kGiveBackScript =
    "for _, key in ipairs(KEYS) do "
    "local n = tonumber(redis.call('GET', key) or '0') "
    "if n > 0 then redis.call('DECR', key) end end "
    "return 0";

}  // namespace

Settings SettingsFrom(const fw::config::Config& config) {
  const Settings defaults;
  Settings s;
  s.enabled = config.BoolOr("rateLimit.enabled", defaults.enabled);
  s.key_prefix = config.StringOr("rateLimit.keyPrefix", defaults.key_prefix);
  s.trusted_proxies = SplitList(config.StringOr("rateLimit.trustedProxies", ""));
  // Kept as text here; CheckNetworks reports entries that do not parse, and the Limiter
  // constructor turns the others into bytes.
  s.trusted_networks = SplitList(config.StringOr("rateLimit.signIn.trustedNetworks", ""));
  s.sign_in_per_address =
      RuleFrom(config, "rateLimit.signIn.", "perAddress", defaults.sign_in_per_address);
  s.sign_in_failures_per_account_address =
      RuleFrom(config, "rateLimit.signIn.", "failuresPerAccountAndAddress",
               defaults.sign_in_failures_per_account_address);
  s.sign_in_failures_per_account = RuleFrom(config, "rateLimit.signIn.", "failuresPerAccount",
                                            defaults.sign_in_failures_per_account);
  s.register_per_address =
      RuleFrom(config, "rateLimit.register.", "perAddress", defaults.register_per_address);
  s.register_per_account =
      RuleFrom(config, "rateLimit.register.", "perAccount", defaults.register_per_account);
  s.feedback_per_account =
      RuleFrom(config, "rateLimit.feedback.", "perAccount", defaults.feedback_per_account);
  s.reset_per_address =
      RuleFrom(config, "rateLimit.reset.", "perAddress", defaults.reset_per_address);
  // 0 switches off the counting and locking of wrong reset codes; negative values are raised to
  // it.
  s.reset_lock_after = std::max<std::int64_t>(
      0, config.IntOr("rateLimit.reset.lockAfter", defaults.reset_lock_after));
  // Serves twice: as the window of the wrong-code counter in ResetAllowed and as the duration of
  // the lock in ResetFailed.
  s.reset_lock_s = config.IntOr("rateLimit.reset.lockSeconds", defaults.reset_lock_s);
  if (s.reset_lock_s < 1) s.reset_lock_s = defaults.reset_lock_s;
  s.code_mail_interval_s = std::max<std::int64_t>(
      1, config.IntOr("rateLimit.codeMailInterval", defaults.code_mail_interval_s));
  // Replaced by one mail of codes per account a minute and codes too long to guess.
  for (const char* gone :
       {"rateLimit.reset.codesPerAccount", "rateLimit.reset.failuresPerAccount"}) {
    if (config.Has(gone)) spdlog::warn("{} is no longer read", gone);
  }
  return s;
}

namespace {

// An address ("192.0.2.7", "2001:db8::1") or a network ("10.0.0.0/8") as bytes and a prefix
// length; nullopt when it is neither. An IPv4 address written as IPv6 ("::ffff:10.1.2.3") is
// taken as the IPv4 address.
struct Parsed {
  int family = 0;
  // In network byte order; an IPv4 address uses the first four bytes only, and its prefix of at
  // most 32 keeps Within from reading further.
  unsigned char bytes[16] = {};
  int prefix = 0;
};
std::optional<Parsed> ParseNetwork(const std::string& text) {
  Parsed out;
  const auto slash = text.find('/');
  const std::string address = text.substr(0, slash);
  if (::inet_pton(AF_INET, address.c_str(), out.bytes) == 1) {
    out.family = AF_INET;
    out.prefix = 32;
  } else if (::inet_pton(AF_INET6, address.c_str(), out.bytes) == 1) {
    static constexpr unsigned char kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(std::begin(kMapped), std::end(kMapped), out.bytes) &&
        slash == std::string::npos) {
      std::copy(out.bytes + 12, out.bytes + 16, out.bytes);
      out.family = AF_INET;
      out.prefix = 32;
    } else {
      out.family = AF_INET6;
      out.prefix = 128;
    }
  } else {
    return std::nullopt;
  }
  if (slash != std::string::npos) {
    const std::string length = text.substr(slash + 1);
    // At most three digits, so std::stoi can neither throw nor overflow; an empty length or one
    // with a sign is refused.
    if (length.empty() || length.size() > 3 ||
        !std::all_of(length.begin(), length.end(),
                     [](unsigned char c) { return std::isdigit(c); })) {
      return std::nullopt;
    }
    const int bits = std::stoi(length);
    if (bits > out.prefix) return std::nullopt;
    out.prefix = bits;
  }
  return out;
}

bool Within(const Parsed& address, int family, const unsigned char* network, int prefix) {
  if (address.family != family) return false;
  for (int bit = 0; bit < prefix; ++bit) {
    const int byte = bit / 8;
    const unsigned char mask = static_cast<unsigned char>(0x80 >> (bit % 8));
    if ((address.bytes[byte] & mask) != (network[byte] & mask)) return false;
  }
  return true;
}

}  // namespace

// Meant to run before a Limiter is built from the same settings: the constructor skips an entry
// that does not parse, while this names the first such entry in an error.
fw::Status CheckNetworks(const Settings& settings) {
  for (const auto& entry : settings.trusted_networks) {
    if (!ParseNetwork(entry)) {
      return fw::Fail(fw::Error::Internal("rateLimit.signIn.trustedNetworks: \"" + entry +
                                          "\" is neither an address nor a network"));
    }
  }
  return fw::Ok();
}

fw::Error TooManyRequests() {
  return ecode::InvalidOperation.Sub("too_many_requests");
}

// The header counts only when the peer itself is a listed proxy; otherwise a client could name any
// address it likes. It is read from the right because each proxy appends the address it saw: with
// P1 and P2 trusted, peer P1 and the header "X, C, P2", the result is C, and X, which the client
// may have sent itself, is ignored.
std::string ClientAddress(const fw::Request& request, const std::vector<std::string>& trusted) {
  std::string peer = WithoutPort(request.remote_address);
  if (trusted.empty() || !Contains(trusted, peer)) return peer;
  const auto hops = SplitList(request.headers.Get("X-Forwarded-For"));
  for (auto hop = hops.rbegin(); hop != hops.rend(); ++hop) {
    if (!Contains(trusted, *hop)) return *hop;
  }
  // The header is empty or names listed proxies only.
  return peer;
}

// The pool is not owned and may be null; the methods check for that before using it. The body
// reads settings_, because the parameter has been moved from.
Limiter::Limiter(Settings settings, fw::redis::Pool* redis)
    : settings_(std::move(settings)), redis_(redis) {
  for (const auto& entry : settings_.trusted_networks) {
    if (const auto parsed = ParseNetwork(entry)) {
      Network network;
      network.family = parsed->family;
      std::copy(std::begin(parsed->bytes), std::end(parsed->bytes), network.bytes);
      network.prefix = parsed->prefix;
      networks_.push_back(network);
    }
  }
}

// The bucket keeps counters of the same subject apart: the result is the key prefix, the bucket, a
// colon and the digest.
std::string Limiter::Key(std::string_view bucket, std::string_view subject) const {
  std::string key = settings_.key_prefix;
  key += bucket;
  key += ':';
  key += Digest(subject);
  return key;
}

// Outside a request the address is empty, so such calls share one counter per bucket, and
// FromTrustedNetwork answers false for them.
std::string Limiter::Address(const fw::Ctx& ctx) const {
  const fw::RequestState* state = ctx.request();
  return state == nullptr ? std::string()
                          : ClientAddress(state->request, settings_.trusted_proxies);
}

// True means the attempt is within the limit. With a limit of 5, counts 1 to 5 pass and the sixth
// is refused. A disabled limiter or a limit of 0 passes without touching Redis.
fw::Result<bool> Limiter::Hit(const Rule& rule, const std::string& key) const {
  if (!settings_.enabled || rule.limit == 0) return true;
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto count = redis_->IncrWithExpiry(key, rule.window_s);
  if (!count) return fw::Fail(count.error());
  return *count <= rule.limit;
}

fw::Status Limiter::SignInAttempt(const fw::Ctx& ctx) const {
  auto within = Hit(settings_.sign_in_per_address, Key("signin:addr", Address(ctx)));
  if (!within) {
    spdlog::warn("sign-in rate limit not checked, attempt let through: {}", within.error().What());
    return fw::Ok();
  }
  if (!*within) return fw::Fail(TooManyRequests());
  return fw::Ok();
}

// The account is used as given, without the normalising done for registrations, so counting,
// giving back and locking must all be called with the same spelling.
std::string Limiter::AccountFrom(const fw::Ctx& ctx, std::string_view account) const {
  std::string subject(account);
  subject += '|';
  subject += Address(ctx);
  return subject;
}

// Counts one attempt on both counters or on neither. With limits 5 and 20, a pair at 4 and an
// account at 12 become 5 and 13; a pair at 5 gives kRefused, and an account at 20 with room on the
// pair gives kOverCeiling. The pair is checked first, so kRefused wins when both are full. The
// window starts with a counter's first count and is not extended by later ones.
fw::Result<Turn> Limiter::Take(const std::string& pair, std::int64_t pair_limit,
                               const std::string& whole, std::int64_t whole_limit,
                               std::int64_t window_s, const std::string& lock) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  // Without a lock, the pair's key merely fills the third place; the "0" flag keeps the script
  // from looking at it.
  auto taken = redis_->EvalInt(kTakeScript, {pair, whole, lock.empty() ? pair : lock},
                               {std::to_string(pair_limit), std::to_string(whole_limit),
                                std::to_string(window_s), lock.empty() ? "0" : "1"});
  if (!taken) return fw::Fail(taken.error());
  return *taken == 1 ? Turn::kCounted : *taken == 2 ? Turn::kOverCeiling : Turn::kRefused;
}

// Best effort: when Redis fails, the count stays until its key expires, which makes the limit
// stricter for a while but never looser.
void Limiter::GiveBack(const std::vector<std::string>& keys) const {
  if (redis_ == nullptr) return;
  auto given = redis_->EvalInt(kGiveBackScript, keys, {});
  if (!given) spdlog::warn("rate limit counter not given back: {}", given.error().What());
}

// Takes the count before the password is compared, so that parallel attempts cannot all slip in
// under the limit; a count that should not stand goes back through SignInGiveBack. kCounted is
// also the answer when nothing could be counted: limits off, no pool or a Redis error.
Turn Limiter::SignInTurn(const fw::Ctx& ctx, std::string_view account) const {
  const Rule& pair = settings_.sign_in_failures_per_account_address;
  const Rule& whole = settings_.sign_in_failures_per_account;
  if (!settings_.enabled || (pair.limit == 0 && whole.limit == 0) || redis_ == nullptr) {
    return Turn::kCounted;
  }
  // The script sets one expiry for both counters, so the longer of the two windows is used.
  auto taken =
      Take(Key("signin:fail-from", AccountFrom(ctx, account)), pair.limit,
           Key("signin:fail", account), whole.limit, std::max(pair.window_s, whole.window_s), "");
  if (!taken) {
    spdlog::warn("sign-in rate limit not checked, attempt let through: {}", taken.error().What());
    return Turn::kCounted;
  }
  return *taken;
}

// Counts on the pair alone. SignInTurn counts nothing when it answers kOverCeiling, so a caller
// that carries on after that answer can still have the attempt counted and limited here.
fw::Status Limiter::SignInFromAddress(const fw::Ctx& ctx, std::string_view account) const {
  const Rule& pair = settings_.sign_in_failures_per_account_address;
  if (!settings_.enabled || pair.limit == 0 || redis_ == nullptr) return fw::Ok();
  // Same key and same window as in SignInTurn, so the counter lives equally long whichever of the
  // two creates it.
  auto taken = Take(Key("signin:fail-from", AccountFrom(ctx, account)), pair.limit, "", 0,
                    std::max(pair.window_s, settings_.sign_in_failures_per_account.window_s), "");
  if (!taken) {
    spdlog::warn("sign-in rate limit not checked, attempt let through: {}", taken.error().What());
    return fw::Ok();
  }
  if (*taken != Turn::kCounted) return fw::Fail(TooManyRequests());
  return fw::Ok();
}

// `whole` must match how the attempt was counted: true after SignInTurn, false after
// SignInFromAddress. Otherwise the account's counter would lose a count that this attempt never
// added.
void Limiter::SignInGiveBack(const fw::Ctx& ctx, std::string_view account, bool whole) const {
  const Rule& pair = settings_.sign_in_failures_per_account_address;
  const Rule& all = settings_.sign_in_failures_per_account;
  if (!settings_.enabled || (pair.limit == 0 && all.limit == 0)) return;
  if (!whole) {
    GiveBack({Key("signin:fail-from", AccountFrom(ctx, account))});
    return;
  }
  GiveBack({Key("signin:fail-from", AccountFrom(ctx, account)), Key("signin:fail", account)});
}

bool Limiter::FromTrustedNetwork(const fw::Ctx& ctx) const {
  if (networks_.empty()) return false;
  const auto address = ParseNetwork(Address(ctx));
  // ParseNetwork also accepts networks, and a forwarded entry is free text, so only a full-length
  // prefix, a single address, is let through to the comparison.
  if (!address || address->prefix != (address->family == AF_INET ? 32 : 128)) return false;
  return std::any_of(networks_.begin(), networks_.end(), [&](const Network& network) {
    return Within(*address, network.family, network.bytes, network.prefix);
  });
}

// True for the first call with this text within `ttl_s` seconds, false for later ones; the script
// sets the mark and its expiry in one step, so two processes cannot both be first. The lifetime is
// raised to at least 1 because Redis rejects an expiry of 0. It works even when rate limiting is
// disabled.
fw::Result<bool> Limiter::FirstUse(std::string_view what, std::int64_t ttl_s) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto first = redis_->EvalInt(kFirstUseScript, {Key("once", what)},
                               {std::to_string(std::max<std::int64_t>(ttl_s, 1))});
  if (!first) return fw::Fail(first.error());
  return *first == 1;
}

fw::Status Limiter::RegisterAttempt(const fw::Ctx& ctx, std::string_view email) const {
  auto by_address = Hit(settings_.register_per_address, Key("register:addr", Address(ctx)));
  // The account is counted only when the address is within its limit, so an address already over
  // it cannot use up the allowance of other people's e-mail addresses. Otherwise the first result,
  // a refusal or an error, is carried on unchanged.
  auto by_account = by_address && *by_address ? Hit(settings_.register_per_account,
                                                    Key("register:acct", NormalEmail(email)))
                                              : by_address;
  if (!by_account) {
    spdlog::warn("registration rate limit not checked, attempt let through: {}",
                 by_account.error().What());
    return fw::Ok();
  }
  if (!*by_account) return fw::Fail(TooManyRequests());
  return fw::Ok();
}

fw::Status Limiter::FeedbackAttempt(std::string_view account) const {
  auto within = Hit(settings_.feedback_per_account, Key("feedback:acct", account));
  if (!within) {
    spdlog::warn("feedback rate limit not checked, feedback let through: {}",
                 within.error().What());
    return fw::Ok();
  }
  if (!*within) return fw::Fail(TooManyRequests());
  return fw::Ok();
}

// Unlike the sign-in limit this one fails closed: if the counter cannot be read, the reset is
// refused.
fw::Status Limiter::ResetAttempt(const fw::Ctx& ctx) const {
  auto within = Hit(settings_.reset_per_address, Key("reset:addr", Address(ctx)));
  if (!within) {
    spdlog::warn("password reset refused, rate limit not checked: {}", within.error().What());
    return fw::Fail(ecode::Fail);
  }
  if (!*within) return fw::Fail(TooManyRequests());
  return fw::Ok();
}

// Takes one count before the code is compared and refuses while the lock exists or the counter is
// full. Each count taken needs a follow-up: ResetFailed after a wrong code, ResetGiveBack when it
// should not stand.
fw::Status Limiter::ResetAllowed(const fw::Ctx& ctx, std::string_view account) const {
  if (!settings_.enabled || settings_.reset_lock_after == 0) return fw::Ok();
  const std::string from = AccountFrom(ctx, account);
  auto taken = Take(Key("reset:fail-from", from), settings_.reset_lock_after, "", 0,
                    settings_.reset_lock_s, Key("reset:lock-from", from));
  if (!taken) {
    spdlog::warn("password reset refused, lock not checked: {}", taken.error().What());
    return fw::Fail(ecode::Fail);
  }
  if (*taken != Turn::kCounted) return fw::Fail(TooManyRequests());
  return fw::Ok();
}

fw::Status Limiter::ResetFailed(const fw::Ctx& ctx, std::string_view account) const {
  if (!settings_.enabled || settings_.reset_lock_after == 0) return fw::Ok();
  if (redis_ == nullptr) return fw::Fail(ecode::Fail);
  // The wrong code was counted when its comparison was taken.
  const std::string from = AccountFrom(ctx, account);
  const std::string counter = Key("reset:fail-from", from);
  auto count = redis_->GetInt(counter);
  if (!count) {
    spdlog::warn("password reset refused, wrong codes not read: {}", count.error().What());
    return fw::Fail(ecode::Fail);
  }
  // With a lock after 3 wrong codes, counts of 1 and 2 return here and a count of 3 goes on to set
  // the lock.
  if (*count < settings_.reset_lock_after) return fw::Ok();
  // The lock is written before the counter is deleted; the other way round, there would be a
  // moment in which neither of them refuses an attempt.
  auto locked = redis_->SetEx(Key("reset:lock-from", from), settings_.reset_lock_s, "1");
  if (!locked) {
    spdlog::warn("password reset refused, lock not written: {}", locked.error().What());
    return fw::Fail(ecode::Fail);
  }
  (void)redis_->Del(counter);  // the lock holds from here; a leftover counter expires anyway
  spdlog::warn(
      "password resets of an account from one address locked for {} s after {} wrong "
      "codes",
      settings_.reset_lock_s, settings_.reset_lock_after);
  return fw::Ok();
}

// True when a mail may go out now; the turn is used up by asking. Purpose and account form one
// text, so mails of different purposes do not hold each other back.
fw::Result<bool> Limiter::MailTurn(std::string_view purpose, std::string_view account) const {
  if (!settings_.enabled) return true;
  std::string bucket = "mail:";
  bucket += purpose;
  return FirstUse(bucket + ":" + std::string(account), settings_.code_mail_interval_s);
}

void Limiter::GiveBackMailTurn(std::string_view purpose, std::string_view account) const {
  if (!settings_.enabled || redis_ == nullptr) return;
  // Must build the same text as MailTurn, or the key would differ and the turn would stay taken
  // until it expires.
  std::string what = "mail:";
  what += purpose;
  what += ':';
  what += account;
  if (auto dropped = redis_->Del(Key("once", what)); !dropped) {
    spdlog::warn("mail turn of an account not given back: {}", dropped.error().What());
  }
}

// Takes back the count of ResetAllowed. It must not follow a wrong code, since ResetFailed relies
// on that count to reach the lock.
void Limiter::ResetGiveBack(const fw::Ctx& ctx, std::string_view account) const {
  if (!settings_.enabled || settings_.reset_lock_after == 0) return;
  GiveBack({Key("reset:fail-from", AccountFrom(ctx, account))});
}

}  // namespace ratelimit
