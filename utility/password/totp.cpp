/*
 * Decodes a shared base32 secret, derives six-digit codes from it and finds which time step a
 * typed code belongs to. CodeAt and MatchingStep take the decoded bytes, so the text must go
 * through DecodeBase32 first. No state is kept between calls.
 */
#include "utility/password/totp.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <array>
#include <cctype>
#include <cstdio>

namespace totp {

std::optional<std::string> DecodeBase32(std::string_view text) {
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (const unsigned char c : text) {
    if (c == '=' || c == ' ' || c == '-') continue;
    const int upper = std::toupper(c);
    int value = -1;
    if (upper >= 'A' && upper <= 'Z') value = upper - 'A';
    if (upper >= '2' && upper <= '7') value = upper - '2' + 26;
    if (value < 0) return std::nullopt;
    // At most 7 bits are pending here, so what the shift pushes off the top was already output.
    buffer = (buffer << 5) | static_cast<std::uint32_t>(value);
    bits += 5;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  // Fewer than 8 leftover bits are dropped: "MY" holds 10 bits and yields the one byte 0x66. Empty
  // text yields an empty string, not nullopt.
  return out;
}

bool ValidSecret(std::string_view text) {
  const auto secret = DecodeBase32(text);
  return secret && secret->size() >= kMinSecretBytes;
}

std::string CodeAt(std::string_view secret, std::int64_t step) {
  std::array<unsigned char, 8> counter{};
  auto value = static_cast<std::uint64_t>(step);
  // The HMAC input is the step as eight bytes, most significant first.
  for (int i = 7; i >= 0; --i) {
    counter[static_cast<std::size_t>(i)] = static_cast<unsigned char>(value & 0xFF);
    value >>= 8;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> mac{};
  unsigned int length = 0;
  HMAC(EVP_sha1(), secret.data(), static_cast<int>(secret.size()), counter.data(), counter.size(),
       mac.data(), &length);
  // Dynamic truncation (RFC 4226 section 5.3).
  const unsigned offset = mac[length - 1] & 0x0F;
  // The offset is at most 15, so the four bytes end within SHA-1's 20.
  const std::uint32_t binary = (static_cast<std::uint32_t>(mac[offset] & 0x7F) << 24) |
                               (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                               (static_cast<std::uint32_t>(mac[offset + 2]) << 8) |
                               static_cast<std::uint32_t>(mac[offset + 3]);
  std::array<char, 7> text{};
  std::snprintf(text.data(), text.size(), "%06u", binary % 1000000u);
  return std::string(text.data(), 6);
}

std::optional<std::int64_t> MatchingStep(std::string_view secret, std::string_view code,
                                         std::int64_t now_s) {
  if (code.size() != 6 || secret.empty()) return std::nullopt;
  const std::int64_t current = now_s / kStepSeconds;
  std::optional<std::int64_t> found;
  for (std::int64_t step = current - 1; step <= current + 1; ++step) {
    const std::string expected = CodeAt(secret, step);
    // No early exit, so timing does not show which step matched; if several match, the latest
    // wins.
    if (CRYPTO_memcmp(expected.data(), code.data(), 6) == 0) found = step;
  }
  return found;
}

}  // namespace totp
