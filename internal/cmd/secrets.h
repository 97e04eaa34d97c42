// The start-up check of the secret settings: a server must not start with a secret anyone can
// know (the placeholder of config/config.example.yaml) or one too weak for its use.
#pragma once

#include <string>
#include <vector>

#include "framework/config/config.h"
#include "framework/core/error.h"

namespace cmd {

// The value that config/config.example.yaml holds in place of every secret.
inline constexpr const char* kSecretPlaceholder = "CHANGE_ME";
// HS256 needs a key at least as long as its hash (RFC 7518 section 3.2).
inline constexpr std::size_t kMinTokenKeyBytes = 32;

// Refuses, naming the key, the first secret setting that is unusable:
//   jwt.secretKey           missing, a placeholder, or shorter than 32 bytes;
//   user.verifyCode         a placeholder or not 6 characters, when user.resetCodes is "fixed"
//                           (in the default "mailed" mode it is not used);
//   author.defaultPassword  a placeholder or not 8 characters of upper- and lower-case letters
//                           and digits (one of each at least);
//   ads.aesKey, ads.aesIv   a placeholder or not 16 bytes;
//   mail.smtp.password      a placeholder.
// The four before the last may be left out (or empty): the feature they unlock then refuses to
// work (see UnsetSecrets). A pure function of the configuration.
fw::Status CheckSecrets(const fw::config::Config& config);

// The optional secret settings that are missing or empty (start-up logs a warning for each).
std::vector<std::string> UnsetSecrets(const fw::config::Config& config);

}  // namespace cmd
