// The start-up check of the secret settings, as a pure function of the configuration.
#include <gtest/gtest.h>

#include "internal/cmd/secrets.h"
#include "tests/support/env.h"

namespace {

const std::string kGoodKey = "0123456789abcdefghijklmnopqrstuvwxyzAB";  // 38 bytes

std::string Yaml(const std::string& token_key, const std::string& rest = {}) {
  return "jwt:\n  secretKey: \"" + token_key + "\"\n" + rest;
}

// The user section of configured reset codes.
std::string Fixed(const std::string& code) {
  return "user:\n  resetCodes: \"fixed\"\n  verifyCode: \"" + code + "\"\n";
}

// The key a refusal names, or "" when the configuration is accepted.
std::string Refused(const fw::config::Config& config) {
  auto checked = cmd::CheckSecrets(config);
  if (checked) return "";
  const std::string what = checked.error().What();
  for (const char* key : {"jwt.secretKey", "user.verifyCode", "author.defaultPassword",
                          "ads.aesKey", "ads.aesIv", "mail.smtp.password", "admin.totpSecret"}) {
    if (what.find(key) != std::string::npos) return key;
  }
  return "unnamed: " + what;
}

TEST(SecretsTest, Table) {
  struct Case {
    const char* name;
    std::string yaml;
    std::string refused;  // the key named, "" for accepted
  };
  const Case cases[] = {
      {"good token key alone", Yaml(kGoodKey), ""},
      {"no token key", "user:\n  verifyCode: \"123456\"\n", "jwt.secretKey"},
      {"empty token key", Yaml(""), "jwt.secretKey"},
      {"placeholder token key", Yaml("CHANGE_ME"), "jwt.secretKey"},
      {"placeholder in other case", Yaml("change_me"), "jwt.secretKey"},
      {"31 bytes", Yaml(std::string(31, 'k')), "jwt.secretKey"},
      {"32 bytes", Yaml(std::string(32, 'k')), ""},
      // The configured reset code is judged when it authorises resets (user.resetCodes fixed).
      {"reset code of six digits", Yaml(kGoodKey, Fixed("048213")), ""},
      {"reset code of six non-ASCII characters", Yaml(kGoodKey, Fixed("验证码六个字")), ""},
      {"reset code placeholder", Yaml(kGoodKey, Fixed("CHANGE_ME")), "user.verifyCode"},
      {"reset code too short", Yaml(kGoodKey, Fixed("12345")), "user.verifyCode"},
      {"reset code too long", Yaml(kGoodKey, Fixed("1234567")), "user.verifyCode"},
      {"reset code empty (resets refused)", Yaml(kGoodKey, Fixed("")), ""},
      // Mailed codes (the default) do not use it: not judged.
      {"placeholder reset code, codes mailed",
       Yaml(kGoodKey, "user:\n  verifyCode: \"CHANGE_ME\"\n"), ""},
      {"short reset code, codes mailed explicitly",
       Yaml(kGoodKey, "user:\n  resetCodes: \"mailed\"\n  verifyCode: \"12\"\n"), ""},
      {"mail password placeholder", Yaml(kGoodKey, "mail:\n  smtp:\n    password: \"CHANGE_ME\"\n"),
       "mail.smtp.password"},
      {"mail password set", Yaml(kGoodKey, "mail:\n  smtp:\n    password: \"s3cret\"\n"), ""},
      {"author password good", Yaml(kGoodKey, "author:\n  defaultPassword: \"aB3dE6gH\"\n"), ""},
      {"author password placeholder", Yaml(kGoodKey, "author:\n  defaultPassword: \"CHANGE_ME\"\n"),
       "author.defaultPassword"},
      {"author password seven", Yaml(kGoodKey, "author:\n  defaultPassword: \"aB3dE6g\"\n"),
       "author.defaultPassword"},
      {"author password without digit",
       Yaml(kGoodKey, "author:\n  defaultPassword: \"aBcdEfgH\"\n"), "author.defaultPassword"},
      {"author password without upper case",
       Yaml(kGoodKey, "author:\n  defaultPassword: \"ab3de6gh\"\n"), "author.defaultPassword"},
      {"author password with a symbol",
       Yaml(kGoodKey, "author:\n  defaultPassword: \"aB3dE6g!\"\n"), "author.defaultPassword"},
      {"ad key and vector good",
       Yaml(kGoodKey, "ads:\n  aesKey: \"0123456789abcdef\"\n  aesIv: \"fedcba9876543210\"\n"), ""},
      {"ad key placeholder", Yaml(kGoodKey, "ads:\n  aesKey: \"CHANGE_ME\"\n"), "ads.aesKey"},
      {"ad key 15 bytes", Yaml(kGoodKey, "ads:\n  aesKey: \"0123456789abcde\"\n"), "ads.aesKey"},
      {"ad vector 17 bytes", Yaml(kGoodKey, "ads:\n  aesIv: \"0123456789abcdefg\"\n"), "ads.aesIv"},
      {"ad vector placeholder", Yaml(kGoodKey, "ads:\n  aesIv: \"CHANGE_ME\"\n"), "ads.aesIv"},
      {"authenticator secret good",
       Yaml(kGoodKey, "admin:\n  totpSecret: \"JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP\"\n"), ""},
      {"authenticator secret of 10 bytes",
       Yaml(kGoodKey, "admin:\n  totpSecret: \"JBSWY3DPEHPK3PXP\"\n"), "admin.totpSecret"},
      {"authenticator secret not base32",
       Yaml(kGoodKey, "admin:\n  totpSecret: \"JBSWY3DPEHPK3PXP1BSWY3DPEHPK3PX0\"\n"),
       "admin.totpSecret"},
      {"authenticator secret placeholder", Yaml(kGoodKey, "admin:\n  totpSecret: \"CHANGE_ME\"\n"),
       "admin.totpSecret"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Refused(fw::config::Config::FromYaml(c.yaml)), c.refused);
  }
}

TEST(SecretsTest, UnsetOptionalSecretsAreListed) {
  auto config = fw::config::Config::FromYaml(Yaml(kGoodKey, Fixed("123456")));
  EXPECT_EQ(cmd::UnsetSecrets(config),
            (std::vector<std::string>{"author.defaultPassword", "ads.aesKey", "ads.aesIv",
                                      "admin.totpSecret"}));
  // Configured resets without their code are listed; mailed ones need none.
  EXPECT_EQ(cmd::UnsetSecrets(fw::config::Config::FromYaml(Yaml(kGoodKey, Fixed(""))))[0],
            "user.verifyCode");
  EXPECT_EQ(cmd::UnsetSecrets(fw::config::Config::FromYaml(Yaml(kGoodKey))),
            (std::vector<std::string>{"author.defaultPassword", "ads.aesKey", "ads.aesIv",
                                      "admin.totpSecret"}));
}

// The example file as shipped must not start: every secret in it is a placeholder.
TEST(SecretsTest, TheExampleConfigurationIsRefusedKeyByKey) {
  auto example = fw::config::Config::Load(BRIMLET_SOURCE_DIR "/config/config.example.yaml");
  ASSERT_TRUE(example.has_value()) << example.error().What();
  EXPECT_EQ(Refused(*example), "jwt.secretKey");
  for (const char* key : {"user.verifyCode", "author.defaultPassword", "ads.aesKey", "ads.aesIv"}) {
    SCOPED_TRACE(key);
    EXPECT_EQ(example->StringOr(key, ""), cmd::kSecretPlaceholder);
    std::string yaml = Yaml(kGoodKey);
    const std::string k = key;
    if (k == "user.verifyCode") {
      // The example's placeholder code stops start-up once resets take it.
      yaml += Fixed(cmd::kSecretPlaceholder);
    } else {
      const auto dot = k.find('.');
      yaml += k.substr(0, dot) + ":\n  " + k.substr(dot + 1) + ": \"" + cmd::kSecretPlaceholder +
              "\"\n";
    }
    EXPECT_EQ(Refused(fw::config::Config::FromYaml(yaml)), key);
  }
  // The mail server's password is empty in the example (no authentication), never a placeholder.
  EXPECT_EQ(example->StringOr("mail.smtp.password", "x"), "");
}

// scripts/test writes the test stack's configuration with scripts/lib/config.sh, as scripts/run
// does for the local server: its generated secrets pass the check.
TEST(SecretsTest, GeneratedLocalConfigurationIsAccepted) {
  const std::string path = test_support::Env("APP_CONFIG");
  if (path.empty()) GTEST_SKIP() << "APP_CONFIG not set";
  auto generated = fw::config::Config::Load(path);
  ASSERT_TRUE(generated.has_value()) << generated.error().What();
  EXPECT_EQ(Refused(*generated), "");
  EXPECT_TRUE(cmd::UnsetSecrets(*generated).empty());
}

}  // namespace
