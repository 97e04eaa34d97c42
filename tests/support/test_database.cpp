/*
 * Builds a migrated database for a test in two steps: RunText drops and creates it over a
 * connection taken from the server settings, then a second Database opened on the new name applies
 * the migrations. Failures are recorded with ADD_FAILURE, which doesn't end the function, so later
 * steps still run and the caller gets a Config even when the setup went wrong.
 */
#include "tests/support/test_database.h"

#include "framework/db/migrate.h"
#include "tests/support/env.h"

#include <gtest/gtest.h>

namespace test_support {
namespace {

// Runs `sql` as text on one connection of `db`; failures become test failures.
bool RunText(fw::db::Database& db, const std::string& sql) {
  // The lease is held for this one statement and ends with the function, on the failure paths too.
  auto lease = db.Acquire();
  if (!lease) {
    ADD_FAILURE() << "cannot reach the test database: " << lease.error().What();
    return false;
  }
  auto done = db.ExecuteText(*lease, sql);
  if (!done) {
    ADD_FAILURE() << "statement failed: " << done.error().What() << "\n" << sql;
    return false;
  }
  return true;
}

}  // namespace

fw::db::Config ServerConfig() {
  fw::db::Config c;
  c.host = Env("MYSQL_HOST", "127.0.0.1");
  c.port = std::atoi(Env("MYSQL_PORT", "23306").c_str());
  c.user = Env("MYSQL_USER", "app");
  c.password = Env("MYSQL_PASSWORD", "apppw");
  c.pool_size = 4;
  return c;
}

std::string MigrationsDir() {
  return std::string(BRIMLET_SOURCE_DIR) + "/db/migrations";
}

fw::db::Config FreshDatabase(std::string name) {
  fw::db::Config config = ServerConfig();
  {
    // Opened before config.database is assigned, because the named database may not exist yet. The
    // block destroys this Database before the one for the new name is opened.
    fw::db::Database server(config);
    RunText(server, "DROP DATABASE IF EXISTS `" + name + "`");
    RunText(server,
            "CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  }
  // The name is moved only here, after both statements have used it.
  config.database = std::move(name);
  auto migrations = fw::db::migrate::ReadDir(MigrationsDir());
  if (!migrations) {
    ADD_FAILURE() << migrations.error().What();
    return config;
  }
  fw::db::Database db(config);
  auto applied = fw::db::migrate::Apply(db, *migrations);
  if (!applied) ADD_FAILURE() << "migrating " << config.database << ": " << applied.error().What();
  return config;
}

void Truncate(const fw::db::Config& config, std::vector<std::string> tables) {
  fw::db::Database db(config);
  // The result is ignored on purpose of continuing: a table that fails is reported and the
  // remaining ones are still tried.
  for (const auto& table : tables) RunText(db, "TRUNCATE TABLE `" + table + "`");
}

}  // namespace test_support
