/*
 * Judges the secret settings from the configuration alone. CheckSecrets takes the token key first,
 * then walks the table of optional secrets, then looks at the mail password, and stops at the
 * first one it refuses. UnsetSecrets walks the same table for values that are missing, which the
 * check lets pass. A new optional secret therefore needs a row in the table and a rule.
 */
#include "internal/cmd/secrets.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "utility/password/totp.h"

namespace cmd {
namespace {

constexpr const char* kTokenKey = "jwt.secretKey";
constexpr const char* kMailPassword = "mail.smtp.password";

// The optional secrets and the rule each value must meet.
struct OptionalSecret {
  const char* key;
  const char* rule;  // the wording of the refusal
  bool (*valid)(std::string_view value);
};

bool SixCharacters(std::string_view v) {
  // Characters, not bytes: a code may be typed in any script.
  std::size_t count = 0;
  // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so six Chinese characters
  // of three bytes each, 18 bytes in all, count as 6.
  for (unsigned char c : v) count += (c & 0xC0) != 0x80 ? 1 : 0;
  return count == 6;
}

// "Abcdefg1" passes; "abcdefg1" fails for want of a capital. Bytes reach the character tests as
// unsigned char, because a negative value there would be undefined behaviour.
bool AuthorPassword(std::string_view v) {
  const auto has = [&](int (*klass)(int)) {
    return std::any_of(v.begin(), v.end(), [&](unsigned char c) { return klass(c) != 0; });
  };
  return v.size() == 8 &&
         std::all_of(v.begin(), v.end(), [](unsigned char c) { return std::isalnum(c) != 0; }) &&
         has(std::isupper) && has(std::islower) && has(std::isdigit);
}

bool SixteenBytes(std::string_view v) {
  return v.size() == 16;
}

bool TotpSecret(std::string_view v) {
  return totp::ValidSecret(v);
}

constexpr OptionalSecret kOptional[] = {
    {"user.verifyCode", "must be 6 characters", SixCharacters},
    {"author.defaultPassword", "must be 8 characters of upper- and lower-case letters and digits",
     AuthorPassword},
    {"ads.aesKey", "must be 16 bytes", SixteenBytes},
    {"ads.aesIv", "must be 16 bytes", SixteenBytes},
    {"admin.totpSecret", "must be base32 of at least 16 bytes", TotpSecret},
};

// Compares the whole value without regard to case: "change_me" is caught as well, but a longer
// text that merely contains it is not.
bool IsPlaceholder(std::string_view value) {
  std::string upper(value);
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return upper == kSecretPlaceholder;
}

fw::Error Refused(const std::string& key, const std::string& why) {
  return fw::Error::Internal("configuration key " + key + " " + why);
}

// The configured reset code authorises resets only when `user.resetCodes` is "fixed"; in the
// default mode it is not used, and not judged.
bool UsesSecret(const fw::config::Config& config, std::string_view key) {
  return key != "user.verifyCode" || config.StringOr("user.resetCodes", "mailed") == "fixed";
}

}  // namespace

fw::Status CheckSecrets(const fw::config::Config& config) {
  auto token_key = config.String(kTokenKey);
  if (!token_key) return fw::Fail(token_key.error());
  if (IsPlaceholder(*token_key)) {
    return fw::Fail(Refused(kTokenKey, "still holds the example placeholder: set a random key"));
  }
  // An empty key also ends here, with size 0. The message spells out 32, so it must change
  // together with kMinTokenKeyBytes.
  if (token_key->size() < kMinTokenKeyBytes) {
    return fw::Fail(Refused(kTokenKey, "is shorter than 32 bytes"));
  }
  for (const auto& secret : kOptional) {
    if (!UsesSecret(config, secret.key)) continue;
    const std::string value = config.StringOr(secret.key, "");
    // Missing and empty look the same here, and both pass; UnsetSecrets reports them.
    if (value.empty()) continue;
    if (IsPlaceholder(value)) {
      return fw::Fail(Refused(secret.key, "still holds the example placeholder"));
    }
    if (!secret.valid(value)) return fw::Fail(Refused(secret.key, secret.rule));
  }
  // The mail server's password: any value but the placeholder (empty: no authentication).
  if (IsPlaceholder(config.StringOr(kMailPassword, ""))) {
    return fw::Fail(Refused(kMailPassword, "still holds the example placeholder"));
  }
  return fw::Ok();
}

std::vector<std::string> UnsetSecrets(const fw::config::Config& config) {
  std::vector<std::string> unset;
  for (const auto& secret : kOptional) {
    // In the default reset mode user.verifyCode is not listed, and the mail password never is, as
    // it has no row in the table.
    if (UsesSecret(config, secret.key) && config.StringOr(secret.key, "").empty()) {
      unset.emplace_back(secret.key);
    }
  }
  return unset;
}

}  // namespace cmd
