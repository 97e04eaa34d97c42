#include "utility/jwt/jwt.h"

#include <charconv>
#include <optional>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <spdlog/spdlog.h>
#include <uuid/uuid.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

#include "framework/io/wait.h"
#include "utility/ecode/ecode.h"

namespace jwt {
namespace {

constexpr std::string_view kBearer = "Bearer ";
// The position of a character is its 6-bit value, for encoding by index and for decoding by find.
// Reordering it would change every token.
constexpr std::string_view kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

fw::Error ParseFailed() {
  return ecode::Fail.Sub("token_parse_failed");
}
fw::Error InvalidToken() {
  return ecode::InvalidOperation.Sub("invalid_token");
}

// The digest of an HMAC algorithm name of the JWS header; null for anything else ("none",
// RS256, ES256, ...), which this system never accepts.
const EVP_MD* HmacDigest(const std::string& alg) {
  if (alg == "HS256") return EVP_sha256();
  if (alg == "HS384") return EVP_sha384();
  if (alg == "HS512") return EVP_sha512();
  return nullptr;
}

// Gives the raw digest bytes, 32 for SHA-256, not a hex text.
std::optional<std::string> Sign(const EVP_MD* md, const std::string& key, std::string_view input) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> out{};
  unsigned int length = 0;
  if (HMAC(md, key.data(), static_cast<int>(key.size()),
           reinterpret_cast<const unsigned char*>(input.data()), input.size(), out.data(),
           &length) == nullptr) {
    return std::nullopt;
  }
  // The length is passed because a digest may contain zero bytes, at which a C string would end.
  return std::string(reinterpret_cast<const char*>(out.data()), length);
}

std::string NewTokenId() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of the UUID text and the closing zero that uuid_unparse_lower writes.
  std::array<char, 37> text{};
  uuid_unparse_lower(id, text.data());
  return std::string(text.data());
}

std::optional<nlohmann::json> ParseJson(const std::string& text) {
  nlohmann::json value = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A member that is absent or null counts as not given (as no claim is required).
const nlohmann::json* Member(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// The time claims `exp` and `nbf`: when present they must be numbers and hold now.
fw::Status CheckTimes(const nlohmann::json& claims, std::int64_t now_s) {
  const auto now = static_cast<double>(now_s);
  if (const auto* exp = Member(claims, "exp")) {
    if (!exp->is_number()) return fw::Fail(ParseFailed());
    if (now >= exp->get<double>()) return fw::Fail(ecode::Expire.Sub("token_expired"));
  }
  if (const auto* nbf = Member(claims, "nbf")) {
    if (!nbf->is_number()) return fw::Fail(ParseFailed());
    if (now < nbf->get<double>()) return fw::Fail(ParseFailed());
  }
  return fw::Ok();
}

// The claims record: `user_id` a 64-bit integer, `Role` and `jti` (and `iss`) texts, `iat` a
// number. Anything else in the payload is ignored.
fw::Result<TokenOut> ReadClaims(const nlohmann::json& claims) {
  TokenOut out;
  if (const auto* id = Member(claims, "user_id")) {
    // The parser stores non-negative integers as unsigned, so the upper bound is checked here
    // before the cast: 9223372036854775808 would turn negative. Negative integers take the next
    // branch, and 7.0 is refused as a float.
    if (id->is_number_unsigned()) {
      if (id->get<std::uint64_t>() >
          static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return fw::Fail(InvalidToken());
      }
      out.UserId = static_cast<std::int64_t>(id->get<std::uint64_t>());
    } else if (id->is_number_integer()) {
      out.UserId = id->get<std::int64_t>();
    } else {
      return fw::Fail(InvalidToken());
    }
  }
  for (auto [name, target] : {std::pair{"Role", &out.Role}, std::pair{"jti", &out.JTI}}) {
    if (const auto* value = Member(claims, name)) {
      if (!value->is_string()) return fw::Fail(InvalidToken());
      *target = value->get<std::string>();
    }
  }
  if (const auto* iss = Member(claims, "iss"); iss != nullptr && !iss->is_string()) {
    return fw::Fail(InvalidToken());
  }
  if (const auto* iat = Member(claims, "iat"); iat != nullptr && !iat->is_number()) {
    return fw::Fail(InvalidToken());
  }
  return out;
}

// The account a token belongs to, as the revocation keys name it: administrators are counted
// apart from readers (the two tables number from 1 alike); authors are readers.
std::string AccountOf(std::int64_t user_id, std::string_view role) {
  return std::string(role == "admin" ? "admin:" : "user:") + std::to_string(user_id);
}

// The issue second of a token; 0 when it has none (or not a number).
std::int64_t IssuedAt(const nlohmann::json& claims) {
  const auto* iat = Member(claims, "iat");
  return iat != nullptr && iat->is_number() ? static_cast<std::int64_t>(iat->get<double>()) : 0;
}

// The whole number an entry holds; 0 for an absent or unreadable one.
std::int64_t WholeNumber(const std::optional<std::string>& value) {
  if (!value) return 0;
  std::int64_t number = 0;
  const char* end = value->data() + value->size();
  const auto [ptr, ec] = std::from_chars(value->data(), end, number);
  // The whole text must be a number: "12x" stops early and counts as 0, like an overflow.
  return ec == std::errc() && ptr == end ? number : 0;
}

}  // namespace

// Turns 3 bytes into 4 characters; a rest of 1 or 2 bytes gives 2 or 3. "M" is 77: its top six
// bits are 19, "T", and the last two, filled up with zeros, are 16, "Q", giving "TQ".
std::string Base64UrlEncode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) |
                            (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                            static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest > 0) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    if (rest == 2) out += kAlphabet[(n >> 6) & 63];
  }
  return out;
}

fw::Result<std::string> Base64UrlDecode(std::string_view text) {
  // A single left-over character carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return fw::Fail(fw::Error::Internal("base64url: bad length"));
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const auto pos = kAlphabet.find(c);
    if (pos == std::string_view::npos) {
      return fw::Fail(fw::Error::Internal("base64url: bad character"));
    }
    // Bytes already written move up and out of the unsigned buffer; at most 12 bits are still of
    // use. For "TQ" it holds 19 * 64 + 16 = 1232, which gives byte 77 and four zero bits. "TR"
    // leaves a one there and is refused below.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(pos);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // The unused low bits of the last character must be zero: one byte string has one text, so a
  // token cannot be altered without changing what it says.
  if ((buffer & ((1u << bits) - 1)) != 0) {
    return fw::Fail(fw::Error::Internal("base64url: non-canonical ending"));
  }
  return out;
}

Tokens::Tokens(std::string secret_key, fw::redis::Pool* redis, std::int64_t revocation_ttl_s,
               std::int64_t lifetime_s, fw::WallClock clock)
    : secret_(std::move(secret_key)),
      redis_(redis),
      revocation_ttl_s_(revocation_ttl_s > 0 ? revocation_ttl_s : kDefaultRevocationTtl),
      lifetime_s_(lifetime_s > 0 ? std::min(lifetime_s, revocation_ttl_s_) : revocation_ttl_s_),
      clock_(std::move(clock)) {}

fw::Result<std::string> Tokens::GenerateToken(std::int64_t user_id, const std::string& role) const {
  const std::int64_t now = fw::SecondsOf(clock_);
  nlohmann::ordered_json claims;
  claims["user_id"] = user_id;
  claims["Role"] = role;
  claims["jti"] = NewTokenId();
  claims["iss"] = kIssuer;
  claims["nbf"] = now;
  claims["iat"] = now;
  claims["exp"] = now + lifetime_s_;
  std::string signing_input = Base64UrlEncode(R"({"alg":"HS256","typ":"JWT"})");
  signing_input += '.';
  signing_input +=
      Base64UrlEncode(claims.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  auto signature = Sign(EVP_sha256(), secret_, signing_input);
  if (!signature) return fw::Fail(fw::Error::Internal("token signing failed"));
  return signing_input + "." + Base64UrlEncode(*signature);
}

fw::Result<TokenOut> Tokens::ParseToken(const std::string& text,
                                        std::span<const std::string> along) const {
  std::string_view token = text;
  if (token.starts_with(kBearer)) token.remove_prefix(kBearer.size());

  const auto dot1 = token.find('.');
  if (dot1 == std::string_view::npos) return fw::Fail(ParseFailed());
  const auto dot2 = token.find('.', dot1 + 1);
  if (dot2 == std::string_view::npos || token.find('.', dot2 + 1) != std::string_view::npos) {
    return fw::Fail(ParseFailed());
  }
  const std::string_view signing_input = token.substr(0, dot2);

  auto header_text = Base64UrlDecode(token.substr(0, dot1));
  auto payload_text = Base64UrlDecode(token.substr(dot1 + 1, dot2 - dot1 - 1));
  auto signature = Base64UrlDecode(token.substr(dot2 + 1));
  if (!header_text || !payload_text || !signature) return fw::Fail(ParseFailed());

  auto header = ParseJson(*header_text);
  if (!header || !header->is_object()) return fw::Fail(ParseFailed());
  const auto alg = header->find("alg");
  if (alg == header->end() || !alg->is_string()) return fw::Fail(ParseFailed());
  const EVP_MD* md = HmacDigest(alg->get<std::string>());
  if (md == nullptr) return fw::Fail(ParseFailed());

  auto expected = Sign(md, secret_, signing_input);
  if (!expected || expected->size() != signature->size() ||
      CRYPTO_memcmp(expected->data(), signature->data(), expected->size()) != 0) {
    return fw::Fail(ParseFailed());
  }

  auto claims = ParseJson(*payload_text);
  if (!claims) return fw::Fail(ParseFailed());
  if (!claims->is_object()) return fw::Fail(InvalidToken());
  FW_TRY(CheckTimes(*claims, fw::SecondsOf(clock_)));
  auto out = ReadClaims(*claims);
  if (!out) return out;

  if (redis_ == nullptr) return fw::Fail(ParseFailed());
  // The token's revocation entry, its account's revoked-before time and the keys read along
  // (`along`), in one round trip (one MGET: no script to run on the server for every request).
  std::vector<std::string> keys = {kBlacklistPrefix + out->JTI,
                                   kRevokedBeforePrefix + AccountOf(out->UserId, out->Role)};
  keys.insert(keys.end(), along.begin(), along.end());
  auto entries = redis_->MGet(keys);
  if (!entries) {
    spdlog::warn("token revocation check failed: {}", entries.error().What());
    return fw::Fail(ParseFailed());
  }
  const std::int64_t revoked_before = WholeNumber((*entries)[1]);
  if ((*entries)[0] || (revoked_before > 0 && IssuedAt(*claims) <= revoked_before)) {
    return fw::Fail(ecode::InvalidOperation.Sub("token_expired"));
  }
  out->Along.reserve(along.size());
  for (std::size_t i = 2; i < entries->size(); ++i)
    out->Along.push_back(WholeNumber((*entries)[i]));
  return out;
}

// Looks at the entry of this one token id only; a revocation of the whole account does not show
// here.
fw::Result<bool> Tokens::IsBlacklist(const std::string& jti) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  return redis_->Exists(kBlacklistPrefix + jti);
}

fw::Status Tokens::RevokeAllOf(std::int64_t user_id, std::string_view role,
                               bool sign_in_follows) const {
  if (redis_ == nullptr) return fw::Fail(fw::Error::Internal("redis: no pool configured"));
  const std::int64_t second = fw::SecondsOf(clock_);
  // Every token issued before now ends within a token lifetime: the entry need not last longer.
  FW_TRY(redis_->SetEx(kRevokedBeforePrefix + AccountOf(user_id, role), lifetime_s_,
                       std::to_string(second)));
  if (sign_in_follows) {
    // Until the next whole second of the system clock (a fiber parks meanwhile).
    const auto next = std::chrono::system_clock::time_point(std::chrono::seconds(second + 1));
    const auto left = next - std::chrono::system_clock::now();
    if (left > std::chrono::system_clock::duration::zero()) {
      fw::io::SleepFor(std::chrono::duration_cast<fw::io::Clock::duration>(left) +
                       std::chrono::milliseconds(5));
    }
  }
  return fw::Ok();
}

void Tokens::Revoke(const std::string& jti) const {
  // The stored "1" has no meaning of its own: ParseToken and IsBlacklist only ask whether the key
  // exists.
  fw::Status written = redis_ == nullptr
                           ? fw::Fail(fw::Error::Internal("redis: no pool configured"))
                           : redis_->SetEx(kBlacklistPrefix + jti, revocation_ttl_s_, "1");
  if (!written) spdlog::warn("token revocation not written: {}", written.error().What());
}

}  // namespace jwt
