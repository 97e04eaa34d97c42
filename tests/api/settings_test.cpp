// How the settings of the Sentinels and of causal reads are read: the forms a file and the
// environment give, and the values that stop start-up, naming the key.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/http/settings.h"
#include "internal/cmd/app.h"

namespace api_test {
namespace {

using fw::redis::Endpoint;

// The text ends inside the `default` mapping, at four spaces of indentation, so a test can add one
// more setting of that database by appending a line indented the same way.
const char* const kDatabase = "database:\n  default:\n    user: \"u\"\n    name: \"n\"\n";

TEST(SettingsTest, CausalReads) {
  struct Case {
    const char* value;  // null: the key left out
    std::optional<fw::db::CausalReads> want;
  };
  const Case cases[] = {
      {nullptr, fw::db::CausalReads::kOff},
      {"off", fw::db::CausalReads::kOff},
      {"signedIn", fw::db::CausalReads::kSignedIn},
      {"all", fw::db::CausalReads::kAll},
      {"sometimes", std::nullopt},
      {"ALL", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string yaml = kDatabase;
    // The key is appended only for a non-null value, so the first case covers the default, not an
    // empty text. The quotes keep `off` a string, since some YAML readers take a bare `off` for a
    // boolean.
    if (c.value != nullptr) yaml += std::string("    causalReads: \"") + c.value + "\"\n";
    auto read = cmd::DatabaseConfig(fw::config::Config::FromYaml(yaml));
    SCOPED_TRACE(c.value == nullptr ? "left out" : c.value);
    if (c.want) {
      ASSERT_TRUE(read) << read.error().What();
      EXPECT_EQ(read->causal_reads, *c.want);
    } else {
      ASSERT_FALSE(read);
      // The error has to carry the full dotted path of the key. "ALL" is among the refused values,
      // so the match is case-sensitive.
      EXPECT_NE(read.error().What().find("database.default.causalReads"), std::string::npos);
    }
  }
}

TEST(SettingsTest, RedisThroughSentinels) {
  struct Case {
    const char* name;
    std::string yaml;  // below redis.default
    const char* env;   // APP_REDIS_DEFAULT_SENTINELS, null: unset
    std::vector<Endpoint> want;
    const char* failure;  // null: read; else a part of the error text
  };
  const Case cases[] = {
      {"none: host and port", "    host: \"10.0.0.5\"\n", nullptr, {}, nullptr},
      {"a YAML list",
       "    sentinels:\n      - \"10.0.0.1:26380\"\n      - \"sentinel-2\"\n"
       "    masterName: \"m\"\n",
       nullptr,
       {{"10.0.0.1", 26380}, {"sentinel-2", 26379}},
       nullptr},
      {"one comma-separated text",
       "    sentinels: \"10.0.0.1:1, [::1]:2 ,10.0.0.3\"\n    masterName: \"m\"\n",
       nullptr,
       {{"10.0.0.1", 1}, {"::1", 2}, {"10.0.0.3", 26379}},
       nullptr},
      {"the environment wins over the file",
       "    sentinels:\n      - \"10.0.0.1:26380\"\n    masterName: \"m\"\n",
       "10.9.9.9:7000,10.9.9.8:7001",
       {{"10.9.9.9", 7000}, {"10.9.9.8", 7001}},
       nullptr},
      {"an address that cannot be read",
       "    sentinels: \"10.0.0.1:x\"\n    masterName: \"m\"\n",
       nullptr,
       {},
       "redis.default.sentinels: \"10.0.0.1:x\""},
      {"no name of the primary",
       "    sentinels: \"10.0.0.1\"\n",
       nullptr,
       {},
       "redis.default.masterName"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.env != nullptr) ::setenv("APP_REDIS_DEFAULT_SENTINELS", c.env, 1);
    // The override is cleared straight after this read and before the checks, because a failing
    // ASSERT leaves the test function at once and would otherwise hand the variable on to later
    // tests.
    auto read = cmd::RedisConfig(fw::config::Config::FromYaml("redis:\n  default:\n" + c.yaml));
    ::unsetenv("APP_REDIS_DEFAULT_SENTINELS");
    if (c.failure != nullptr) {
      ASSERT_FALSE(read);
      EXPECT_NE(read.error().What().find(c.failure), std::string::npos) << read.error().What();
      // A refused case holds no settings, so the checks below, which dereference `read`, must be
      // skipped.
      continue;
    }
    ASSERT_TRUE(read) << read.error().What();
    EXPECT_EQ(read->sentinels, c.want);
    // An empty list means that no Sentinels are in use, so the host must have come through;
    // otherwise the name of the primary matters.
    if (c.want.empty()) {
      EXPECT_EQ(read->host, "10.0.0.5");
    } else {
      EXPECT_EQ(read->master_name, "m");
    }
  }
}

// Durations and sizes read with their units, a plain number in the key's old unit (files
// written before units load unchanged), and a value that is no such thing stops start-up.
TEST(SettingsTest, UnitsOfTheServerAndTheDatabase) {
  struct Case {
    const char* yaml;     // a whole configuration
    int read_timeout_ms;  // server.readTimeoutMs
    std::size_t body_limit;
    int db_read_timeout_s;  // database.default.readTimeout
    const char* failure;    // null: read; else the key the error names
  };
  const std::string db = kDatabase;
  const Case cases[] = {
      {"server:\n  readTimeoutMs: 5000\n  bodyLimit: 1024\n", 5000, 1024, 30, nullptr},
      {"server:\n  readTimeoutMs: 5s\n  bodyLimit: 1KiB\n", 5000, 1024, 30, nullptr},
      {"server:\n  readTimeoutMs: 2min\n  bodyLimit: 2MiB\n", 120000, 2097152, 30, nullptr},
      {"server:\n  readTimeoutMs: 5x\n", 0, 0, 0, "server.readTimeoutMs"},
      {"server:\n  bodyLimit: lots\n", 0, 0, 0, "server.bodyLimit"},
      {"server:\n  maxInFlight: 0\n", 0, 0, 0, "server.maxInFlight"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    const auto config = fw::config::Config::FromYaml(std::string(c.yaml) + db);
    auto options = fw::http::ReadServerOptions(config);
    auto database = cmd::DatabaseConfig(config);
    if (c.failure != nullptr) {
      ASSERT_FALSE(options);
      EXPECT_NE(options.error().What().find(c.failure), std::string::npos)
          << options.error().What();
      continue;
    }
    ASSERT_TRUE(options) << options.error().What();
    ASSERT_TRUE(database) << database.error().What();
    EXPECT_EQ(options->read_timeout_ms, c.read_timeout_ms);
    EXPECT_EQ(options->body_limit, c.body_limit);
    EXPECT_EQ(database->read_timeout_s, c.db_read_timeout_s);
  }
  const auto seconds = cmd::DatabaseConfig(fw::config::Config::FromYaml(
      "database:\n  default:\n    user: u\n    name: n\n    readTimeout: 1500ms\n"));
  ASSERT_TRUE(seconds) << seconds.error().What();
  EXPECT_EQ(seconds->read_timeout_s, 2);  // a field of whole seconds rounds up
}

}  // namespace
}  // namespace api_test
