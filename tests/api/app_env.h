// The whole server, started in process once per test binary on a database of its own, with the
// same start-up as the command. Tests call it over HTTP.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "framework/db/db.h"
#include "framework/log/log.h"
#include "internal/cmd/app.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/test_database.h"

namespace api_test {

using test_support::Env;

inline constexpr const char* kVerifyCode = "Zx81Qa";

struct AppState {
  fw::db::Config db;
  std::unique_ptr<fw::db::Database> database;  // for fixtures that write rows directly
  std::unique_ptr<cmd::App> app;
};

inline AppState& State() {
  static AppState state;
  return state;
}

// The configuration file of the test server.
inline std::string TestConfigYaml(const fw::db::Config& db) {
  const std::string yaml =
      std::string() +
      "server:\n  address: \"127.0.0.1:0\"\n  workers: 32\n"
      "database:\n  default:\n    host: \"" +
      db.host + "\"\n    port: " + std::to_string(db.port) + "\n    user: \"" + db.user +
      "\"\n    password: \"" + db.password + "\"\n    name: \"" + db.database +
      "\"\n    poolSize: 32\n"
      "redis:\n  default:\n    host: \"" +
      Env("REDIS_HOST", "127.0.0.1") + "\"\n    port: " + Env("REDIS_PORT", "26379") +
      "\n    poolSize: 8\n    connectTimeoutMs: 500\n    commandTimeoutMs: 500\n"
      "logger:\n  level: warning\n"
      "permission:\n  modelPath: \"" BRIMLET_SOURCE_DIR
      "/config/permission.conf\"\n"
      "oss:\n  s3:\n    key: \"" +
      Env("S3_KEY", "S3RVER") + "\"\n    secret: \"" + Env("S3_SECRET", "S3RVER") +
      "\"\n    region: \"us-east-1\"\n    bucket: \"" + Env("S3_BUCKET", "books") +
      "\"\n"
      "jwt:\n  secretKey: \"test-secret-key-0123456789abcdefghijkl\"\n"
      "user:\n  verifyCode: \"" +
      kVerifyCode + "\"\n";
  return yaml;
}

inline fw::config::Config TestConfig(const fw::db::Config& db) {
  return fw::config::Config::FromYaml(TestConfigYaml(db));
}

class AppEnvironment : public ::testing::Environment {
 public:
  explicit AppEnvironment(std::string database) : database_(std::move(database)) {}
  void SetUp() override {
    auto& state = State();
    state.db = test_support::FreshDatabase(database_);
    state.database = std::make_unique<fw::db::Database>(state.db);
    auto config = TestConfig(state.db);
    ASSERT_TRUE(fw::log::Init(config).has_value());
    auto app = cmd::App::Build(std::move(config));
    ASSERT_TRUE(app.has_value()) << app.error().What();
    state.app = std::move(*app);
    auto started = state.app->Start();
    ASSERT_TRUE(started.has_value()) << started.error().What();
  }
  void TearDown() override {
    auto& state = State();
    if (state.app) state.app->Stop();
    state.app.reset();
    state.database.reset();
  }

 private:
  std::string database_;
};

inline test_support::HttpClient Client() {
  return test_support::HttpClient(State().app->port());
}
inline fw::Ctx Db() {
  return fw::Ctx(State().database.get());
}

// Runs a statement directly on the test database (fixtures only).
inline void Exec(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto done = State().database->Execute(sql, args);
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().What();
}

inline test_support::HeaderList Bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace api_test
