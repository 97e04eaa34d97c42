// Token text through the token parser.
//
// Input: the first byte picks the way. Raw: the rest is the token text (with or without
// "Bearer "). Signed: the rest is a header and a payload, split at the first zero byte, each
// base64url-encoded and signed with the parser's own key, so that the claim checks behind the
// signature are reached too. The parser has no Redis pool here: a token that passes every
// check fails at the revocation check, which is never a success.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "fuzz/drivers.h"
#include "utility/jwt/jwt.h"

namespace fuzz {
namespace {

constexpr std::string_view kSecret = "fuzz-signing-key-of-32-bytes-len";

std::string SignHs256(std::string_view input) {
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha256(), kSecret.data(), static_cast<int>(kSecret.size()),
       reinterpret_cast<const unsigned char*>(input.data()), input.size(), mac, &length);
  return std::string(reinterpret_cast<const char*>(mac), length);
}

}  // namespace

int FuzzToken(const std::uint8_t* data, std::size_t size) {
  static const jwt::Tokens tokens{std::string(kSecret), nullptr};
  if (size == 0) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);

  // base64url both ways.
  const std::string encoded = jwt::Base64UrlEncode(rest);
  const auto decoded = jwt::Base64UrlDecode(encoded);
  Check(decoded && *decoded == rest, "base64url round trip");
  if (const auto any = jwt::Base64UrlDecode(rest)) {
    Check(jwt::Base64UrlEncode(*any).size() <= rest.size(), "decoded text re-encodes no longer");
  }

  std::string token;
  switch (data[0] % 3) {
    case 0:
      token = std::string(rest);
      break;
    case 1:
      token = "Bearer " + std::string(rest);
      break;
    default: {
      const auto zero = rest.find('\0');
      const std::string_view header = rest.substr(0, zero);
      const std::string_view payload =
          zero == std::string_view::npos ? std::string_view{} : rest.substr(zero + 1);
      const std::string signing_input =
          jwt::Base64UrlEncode(header) + "." + jwt::Base64UrlEncode(payload);
      token = signing_input + "." + jwt::Base64UrlEncode(SignHs256(signing_input));
      break;
    }
  }
  const auto parsed = tokens.ParseToken(token);
  Check(!parsed, "without a revocation list no token is accepted");
  Check(parsed.error().code() != fw::kCodeNone, "a refused token carries a code");
  return 0;
}

}  // namespace fuzz
