// The settings table of the documents is the one the declarations make.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "internal/cmd/settings.h"

namespace {

// Compares docs/SETTINGS.md byte for byte with the text SettingsDocument makes, then checks the
// declarations behind it: no key twice, no empty description, no key outside the four prefixes
// listed.
TEST(SettingsDocTest, TheDocumentsTableIsTheDeclarations) {
  const std::string path = std::string(BRIMLET_SOURCE_DIR) + "/docs/SETTINGS.md";
  std::ifstream file(path);
  std::stringstream text;
  // A file that cannot be opened leaves this text empty, so it is reported below in the same way
  // as a stale one.
  text << file.rdbuf();
  EXPECT_EQ(text.str(), cmd::SettingsDocument())
      << path << " is stale: write it anew with `build-dev/brimlet settings > docs/SETTINGS.md`";
}

TEST(SettingsDocTest, EveryKeyIsDeclaredOnceWithADescription) {
  std::set<std::string_view> keys;
  for (const auto* setting : cmd::DeclaredSettings()) {
    EXPECT_TRUE(keys.insert(setting->key).second) << setting->key << " is declared twice";
    EXPECT_FALSE(setting->description.empty()) << setting->key;
    EXPECT_TRUE(setting->key.starts_with("server.") || setting->key.starts_with("database.") ||
                setting->key.starts_with("redis.") || setting->key.starts_with("logger."))
        << setting->key;
  }
}

}  // namespace
