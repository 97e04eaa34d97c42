/*
 * Issues and checks short-lived codes kept in one Redis hash per account, whose fields are keyed
 * digests and whose values are the second each code ends. Issuing, matching, consuming and
 * withdrawing all rebuild the same digest and key from the account and code, then leave the
 * decision to one server-side script. Expiry is judged twice: by the end second compared with this
 * process's clock, and by the lifetime of the whole hash.
 */
#include "utility/resetcode/resetcode.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <array>
#include <cctype>
#include <chrono>

namespace resetcode {
namespace {

std::string Hmac(std::string_view key, std::string_view text) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
       reinterpret_cast<const unsigned char*>(text.data()), text.size(), out.data(), &length);
  // The digest is raw bytes that may include zeros, so the string is built with its explicit
  // length.
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  // The unsigned type keeps bytes from 0x80 up from becoming negative indexes: 0xAF gives "af".
  for (const unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 0xF];
  }
  return out;
}

// Wall-clock time, because end seconds written by one process are compared in another; a steady
// clock has no shared epoch.
std::int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A code of kLength symbols drawn uniformly from the secure random source (32 symbols: five bits
// of a byte each, so every code is equally likely).
fw::Result<std::string> RandomCode() {
  // The mask 31 in the loop below reaches exactly the indexes 0 to 31, so an alphabet of another
  // size would be overrun or partly unused.
  static_assert(kAlphabet.size() == 32);
  std::array<unsigned char, kLength> draw{};
  if (RAND_bytes(draw.data(), static_cast<int>(draw.size())) != 1) {
    return fw::Fail(fw::Error::Internal("one-time code: the secure random source failed"));
  }
  std::string code;
  // Each symbol comes from 8 of the 256 byte values; for example 200 & 31 is 8, which picks 'A'.
  for (const unsigned char b : draw) code += kAlphabet[b & 31];
  return code;
}

// The account's codes: a hash of digest -> the second its code ends.
//   KEYS: the account's hash; ARGV: digest, end second, now, the hash's lifetime
constexpr const char* kIssueScript =
    "redis.call('HSET', KEYS[1], ARGV[1], ARGV[2]) "
    "local all = redis.call('HGETALL', KEYS[1]) "
    "for i = 1, #all, 2 do "
    "if tonumber(all[i + 1]) <= tonumber(ARGV[3]) then redis.call('HDEL', KEYS[1], all[i]) end "
    "end "
    "redis.call('EXPIRE', KEYS[1], ARGV[4]) return 1";
//   ARGV: digest, now
constexpr const char* kMatchScript =
    "local ends = redis.call('HGET', KEYS[1], ARGV[1]) "
    "if ends and tonumber(ends) > tonumber(ARGV[2]) then return 1 end return 0";
// Taking one code ends every code of the account.
constexpr const char* kConsumeScript =
    "local ends = redis.call('HGET', KEYS[1], ARGV[1]) "
    "if ends and tonumber(ends) > tonumber(ARGV[2]) then redis.call('DEL', KEYS[1]) return 1 end "
    "return 0";
constexpr const char* kWithdrawScript = "return redis.call('HDEL', KEYS[1], ARGV[1])";

}  // namespace

// "abcd-efgh " becomes "ABCDEFGH". Length and alphabet are not checked here: a malformed code
// simply yields a digest that is not stored.
std::string Normal(std::string_view typed) {
  std::string out;
  out.reserve(typed.size());
  for (const unsigned char c : typed) {
    if (std::isspace(c) != 0 || c == '-') continue;
    out += static_cast<char>(std::toupper(c));
  }
  return out;
}

// Changing the secret or the purpose text makes codes already stored unmatchable. Objects of
// different purposes need different prefixes, since consuming a code deletes the account's whole
// hash under its prefix.
Codes::Codes(std::string_view secret, fw::redis::Pool* redis, std::int64_t ttl_s,
             std::string key_prefix, std::string_view purpose)
    : key_(Hmac(secret, "brimlet " + std::string(purpose) + " codes")),
      redis_(redis),
      ttl_s_(ttl_s > 0 ? ttl_s : kDefaultTtl),
      prefix_(std::move(key_prefix)) {}

std::string Codes::Digest(std::string_view account, std::string_view code) const {
  std::string text(account);
  // Normal drops line breaks from the code, so the last one in the text marks where the account
  // ends; without it "user:7" with "23" and "user:72" with "3" would share a digest.
  text += '\n';
  text += Normal(code);
  return Hex(Hmac(key_, text));
}

std::string Codes::KeyOf(std::string_view account) const {
  return prefix_ + std::string(account);
}

fw::Result<std::string> Codes::Issue(std::string_view account) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto code = RandomCode();
  if (!code) return fw::Fail(code.error());
  const std::int64_t now = NowSeconds();
  // With a lifetime of 900, a code issued at 1000 ends at 1900: it is good at 1899 and gone at
  // 1900. Each issue renews the hash's expiry, so older codes rely on their own end second.
  auto stored = redis_->EvalInt(kIssueScript, {KeyOf(account)},
                                {Digest(account, *code), std::to_string(now + ttl_s_),
                                 std::to_string(now), std::to_string(ttl_s_)});
  if (!stored) return fw::Fail(stored.error());
  return std::move(*code);
}

// Reads only and reserves nothing, so a true answer can be outdated by the time Consume runs;
// Consume's own answer decides.
fw::Result<bool> Codes::Matches(std::string_view account, std::string_view code) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto same = redis_->EvalInt(kMatchScript, {KeyOf(account)},
                              {Digest(account, code), std::to_string(NowSeconds())});
  if (!same) return fw::Fail(same.error());
  return *same == 1;
}

fw::Result<bool> Codes::Consume(std::string_view account, std::string_view code) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  auto taken = redis_->EvalInt(kConsumeScript, {KeyOf(account)},
                               {Digest(account, code), std::to_string(NowSeconds())});
  if (!taken) return fw::Fail(taken.error());
  return *taken == 1;
}

void Codes::Withdraw(std::string_view account, std::string_view code) const {
  if (redis_ == nullptr) return;
  // Removes this one digest and leaves the account's other codes usable; a field already gone
  // counts as 0, not as an error.
  if (auto dropped = redis_->EvalInt(kWithdrawScript, {KeyOf(account)}, {Digest(account, code)});
      !dropped) {
    spdlog::warn("one-time code not withdrawn: {}", dropped.error().What());
  }
}

}  // namespace resetcode
