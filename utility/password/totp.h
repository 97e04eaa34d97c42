// Time-based one-time passwords (RFC 6238 over RFC 4226): the six-digit codes of an authenticator
// app, from a shared secret given as base32 text (RFC 4648, as such apps take it), HMAC-SHA1,
// steps of 30 seconds. The administrators' second factor: the secret is a setting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace totp {

inline constexpr std::int64_t kStepSeconds = 30;
inline constexpr std::size_t kMinSecretBytes = 16;

// The bytes of a base32 secret (upper or lower case, "=" padding and blanks ignored); nullopt
// when the text is not base32.
std::optional<std::string> DecodeBase32(std::string_view text);
// Whether `text` is a usable secret: base32 of at least kMinSecretBytes bytes.
bool ValidSecret(std::string_view text);

// The code of `secret` (its bytes) for the time step `step` (Unix seconds / kStepSeconds), six
// digits.
std::string CodeAt(std::string_view secret, std::int64_t step);

// The time step whose code `code` is, at `now_s` (Unix seconds), allowing one step either way for
// clocks apart; nullopt when it is none. Compared in constant time.
std::optional<std::int64_t> MatchingStep(std::string_view secret, std::string_view code,
                                         std::int64_t now_s);

}  // namespace totp
