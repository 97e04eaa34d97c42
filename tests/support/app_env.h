// The whole server, built in process once per test binary on a database of its own, with the
// same start-up as the command: its configuration, its set-up as a test environment, and the
// rows tests write and read directly beside it. Tests call it over HTTP, or its services.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/db/db.h"
#include "framework/log/log.h"
#include "internal/cmd/app.h"
#include "internal/cmd/recount.h"
#include "internal/logic/catalogue/catalogue.h"
#include "tests/support/env.h"
#include "tests/support/http_client.h"
#include "tests/support/test_database.h"

namespace test_support {

inline constexpr const char* kVerifyCode = "Zx81Qa";
inline constexpr const char* kAuthorPassword = "aB3dE6gH";

struct AppState {
  fw::db::Config db;
  std::unique_ptr<fw::db::Database> database;  // for fixtures that write rows directly
  std::unique_ptr<cmd::App> app;
};

inline AppState& State() {
  static AppState state;
  return state;
}

// A key prefix of the rate-limit counters of its own for each test process, so that counters
// of earlier runs never count.
inline std::string RateLimitPrefix() {
  static const std::string prefix =
      "api-test:" + std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) +
      ":";
  return prefix;
}

// The rate limits of the test server: the per-account rules of the example configuration, the
// per-address ones raised (every test signs in from 127.0.0.1), as in a local configuration.
inline std::string TestLimits() {
  return "rateLimit:\n  keyPrefix: \"" + RateLimitPrefix() +
         "\"\n"
         "  signIn:\n    perAddress: 100000\n"
         "  register:\n    perAddress: 100000\n    perAccount: 100\n"
         "  reset:\n    perAddress: 100000\n";
}

// The S3 stand-in of the test stack (path-style endpoint).
inline std::string TestS3Endpoint() {
  return Env("S3_ENDPOINT", "http://127.0.0.1:" + Env("S3_PORT", "24569"));
}

// The object-storage section of the test server: the stack's S3 stand-in, which checks
// signatures. Tests of a failing store pass another endpoint, secret or timeouts.
inline std::string TestOss(const std::string& endpoint = TestS3Endpoint(),
                           const std::string& secret = Env("S3_SECRET", "S3RVER"),
                           const std::string& timeouts = {}) {
  return "oss:\n  s3:\n    key: \"" + Env("S3_KEY", "S3RVER") + "\"\n    secret: \"" + secret +
         "\"\n    region: \"us-east-1\"\n    bucket: \"" + Env("S3_BUCKET", "books") +
         "\"\n    endpoint: \"" + endpoint + "\"\n" + timeouts;
}

// The mail section of the test server: reset codes go to the test stack's mail sink.
inline std::string TestMail() {
  return "mail:\n  from: \"no-reply@brimlet.test\"\n  smtp:\n    url: \"" +
         Env("MAIL_URL", "smtp://127.0.0.1:" + Env("MAIL_PORT", "22525")) + "\"\n";
}

// The configuration file of the test server; `sections` adds top-level YAML sections (rate
// limits by default), `oss` is its object-storage section.
inline std::string TestConfigYaml(const fw::db::Config& db,
                                  const std::string& sections = TestLimits(),
                                  const std::string& oss = TestOss()) {
  const std::string yaml =
      std::string() +
      "server:\n  address: \"127.0.0.1:0\"\n  loops: 4\n"
      // Every test client comes from 127.0.0.1: its requests at once are not bounded.
      "  maxInFlightPerAddress: 0\n"
      // Room for the concurrent registrations of one test: 4 hashing, 28 waiting.
      "password:\n  hashThreads: 4\n  hashQueue: 28\n"
      "database:\n  default:\n    host: \"" +
      db.host + "\"\n    port: " + std::to_string(db.port) + "\n    user: \"" + db.user +
      "\"\n    password: \"" + db.password + "\"\n    name: \"" + db.database +
      "\"\n    poolSize: 32\n    waitTimeoutMs: 1500\n"
      "redis:\n  default:\n    host: \"" +
      Env("REDIS_HOST", "127.0.0.1") + "\"\n    port: " + Env("REDIS_PORT", "26379") +
      "\n    poolSize: 8\n"  // the default (short) timeouts
      "logger:\n  level: warning\n"
      "permission:\n  modelPath: \"" BRIMLET_SOURCE_DIR
      "/config/permission.conf\"\n"
      "web:\n  console: \"" BRIMLET_SOURCE_DIR "/web/console\"\n  docs: \"" BRIMLET_SOURCE_DIR
      "/web/docs\"\n" +
      oss + "jwt:\n  secretKey: \"test-secret-key-0123456789abcdefghijkl\"\n" + TestMail() +
      "user:\n  verifyCode: \"" + kVerifyCode + "\"\n" + "author:\n  defaultPassword: \"" +
      kAuthorPassword + "\"\n" + sections;
  return yaml;
}

inline fw::config::Config TestConfig(const fw::db::Config& db,
                                     const std::string& sections = TestLimits(),
                                     const std::string& oss = TestOss()) {
  return fw::config::Config::FromYaml(TestConfigYaml(db, sections, oss));
}

// How a test binary sets its server up.
struct AppSetUp {
  std::string database;  // made afresh and migrated
  // Top-level sections added to the test configuration.
  std::string sections = TestLimits();
  // Connections of State().database, the fixtures' own handle (0: the configuration's default).
  int fixture_pool_size = 0;
  // Run before the server is built: rows its start-up reads (stored policy rules), a log
  // capture of its own (then `init_log` false).
  std::function<void()> before_build;
  bool init_log = true;  // the logger from the test configuration
  bool serve = true;     // start the HTTP server (false: the services alone, called in process)
};

class AppEnvironment : public ::testing::Environment {
 public:
  explicit AppEnvironment(AppSetUp setup) : setup_(std::move(setup)) {}
  explicit AppEnvironment(std::string database)
      : AppEnvironment(AppSetUp{.database = std::move(database), .before_build = {}}) {}
  void SetUp() override {
    auto& state = State();
    state.db = FreshDatabase(setup_.database);
    fw::db::Config fixtures = state.db;
    if (setup_.fixture_pool_size > 0) fixtures.pool_size = setup_.fixture_pool_size;
    state.database = std::make_unique<fw::db::Database>(fixtures);
    if (setup_.before_build) setup_.before_build();
    auto config = TestConfig(state.db, setup_.sections);
    if (setup_.init_log) {
      ASSERT_TRUE(fw::log::Init(config).has_value());
    }
    auto app = cmd::App::Build(std::move(config));
    ASSERT_TRUE(app.has_value()) << app.error().What();
    state.app = std::move(*app);
    if (!setup_.serve) return;
    auto started = state.app->Start();
    ASSERT_TRUE(started.has_value()) << started.error().What();
  }
  void TearDown() override {
    auto& state = State();
    if (state.app && setup_.serve) state.app->Stop();
    state.app.reset();
    state.database.reset();
  }

 private:
  AppSetUp setup_;
};

// A second server on the same test database, built from the test configuration with other
// `sections` (for settings the shared server must not have, such as low rate limits).
inline std::unique_ptr<cmd::App> StartApp(const std::string& sections) {
  auto app = cmd::App::Build(TestConfig(State().db, sections));
  EXPECT_TRUE(app.has_value()) << app.error().What();
  if (!app) return nullptr;
  auto started = (*app)->Start();
  EXPECT_TRUE(started.has_value()) << started.error().What();
  return std::move(*app);
}

inline test_support::HttpClient Client() {
  return test_support::HttpClient(State().app->port());
}
inline fw::Ctx Db() {
  return fw::Ctx(State().database.get());
}

// Rows written behind the services: the server's cached catalogue lists are read afresh, as
// after any write of a service (Exec and Insert call it after every statement).
inline void CatalogueWritten() {
  if (State().app) State().app->catalogue().Touch();
}

// Chapters or reading history written behind the services: the books' counters are recounted
// from the rows (what `brimlet recount --fix` writes), then the lists are read afresh. The
// services keep the counters themselves; fixtures that write those rows directly call this.
inline void CountersWritten() {
  auto report = cmd::recount::Recount(*State().database);
  ASSERT_TRUE(report.has_value()) << report.error().What();
  auto fixed = cmd::recount::Fix(*State().database, *report);
  ASSERT_TRUE(fixed.has_value()) << fixed.error().What();
  CatalogueWritten();
}

// Statements run directly on the test database (fixtures and checks); a failing statement is a
// test failure.
inline void Exec(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto done = State().database->Execute(sql, args);
  CatalogueWritten();
  ASSERT_TRUE(done.has_value()) << sql << ": " << done.error().What();
}
inline std::vector<fw::db::Row> Rows(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto done = State().database->Execute(sql, args);
  EXPECT_TRUE(done.has_value()) << sql << ": " << done.error().What();
  return done ? std::move(done->rows) : std::vector<fw::db::Row>{};
}
// One integer the query answers (COUNT(*) and the like); no row is a test failure too.
inline std::int64_t Scalar(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto rows = Rows(sql, std::move(args));
  EXPECT_FALSE(rows.empty()) << sql;
  return rows.empty() ? -1 : fw::db::ToInt(rows.front().values().at(0));
}
// An INSERT; answers the id the database assigned.
inline std::int64_t Insert(const std::string& sql, std::vector<fw::db::Value> args = {}) {
  auto done = State().database->Execute(sql, args);
  CatalogueWritten();
  EXPECT_TRUE(done.has_value()) << sql << ": " << done.error().What();
  return done ? done->insert_id : 0;
}

inline test_support::HeaderList Bearer(const std::string& token) {
  return {{"Authorization", "Bearer " + token}};
}

}  // namespace test_support
