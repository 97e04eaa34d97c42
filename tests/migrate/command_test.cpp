// The command line of `brimlet migrate`: its arguments, and a whole run from a configuration
// file as an operator starts it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "framework/db/migrate.h"
#include "internal/cmd/app.h"
#include "tests/support/test_database.h"

namespace {

namespace fs = std::filesystem;

// Calls the program's entry point inside the test process and checks the exit status it returns.
// The argument cases pass only a command line; the full run creates a scratch database, names it
// in a temporary YAML file, and migrates it through that file. Afterwards it compares the rows in
// schema_migrations with the shipped migrations. The strings are taken by value because argv
// points into them, so they must outlive the call.
int Main(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& arg : args) argv.push_back(arg.data());
  return cmd::Main(static_cast<int>(argv.size()), argv.data());
}

TEST(MigrateCommand, ArgumentsAreChecked) {
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  // Status 2 means a refused command line, including a negative timeout and an option without its
  // value; a run that fails later gives 1, as the next test shows.
  const Case cases[] = {
      {{"brimlet", "migrate", "--help"}, 0},
      {{"brimlet", "migrate", "--bogus"}, 2},
      {{"brimlet", "migrate", "--lock-timeout", "soon"}, 2},
      {{"brimlet", "migrate", "--lock-timeout", "-1"}, 2},
      {{"brimlet", "migrate", "--dir"}, 2},
      {{"brimlet", "--help"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.back());
    EXPECT_EQ(Main(c.args), c.status);
  }
}

// The run reads the database settings from the configuration file named by APP_CONFIG, like the
// server, and migrates that database.
TEST(MigrateCommand, RunsOnTheDatabaseOfTheConfiguration) {
  fw::db::Config server = test_support::ServerConfig();
  const std::string name = "brimlet_migrate_command";
  {
    fw::db::Database db(server);
    auto lease = db.Acquire();
    ASSERT_TRUE(lease.has_value()) << lease.error().What();
    // An earlier run that ended at a failed assertion leaves its database behind, and CREATE would
    // then fail.
    ASSERT_TRUE(db.ExecuteText(*lease, "DROP DATABASE IF EXISTS `" + name + "`").has_value());
    ASSERT_TRUE(db.ExecuteText(*lease, "CREATE DATABASE `" + name + "`").has_value());
  }
  const fs::path config = fs::temp_directory_path() / "brimlet_migrate_command.yaml";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command reads it.
  std::ofstream(config) << "database:\n  default:\n    host: \"" << server.host
                        << "\"\n    port: " << server.port << "\n    user: \"" << server.user
                        << "\"\n    password: \"" << server.password << "\"\n    name: \"" << name
                        << "\"\nlogger:\n  level: warning\n";
  ASSERT_EQ(setenv("APP_CONFIG", config.c_str(), 1), 0);
  const int first = Main({"brimlet", "migrate", "--dir", test_support::MigrationsDir()});
  // Repeating the run on a migrated database must succeed too.
  const int second = Main({"brimlet", "migrate", "--dir", test_support::MigrationsDir()});
  const int missing = Main({"brimlet", "migrate", "--dir", "/nonexistent/migrations"});
  unsetenv("APP_CONFIG");
  fs::remove(config);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 0);
  EXPECT_EQ(missing, 1);

  server.database = name;
  fw::db::Database db(server);
  auto rows = db.Execute("SELECT COUNT(*) AS n FROM schema_migrations");
  ASSERT_TRUE(rows.has_value()) << rows.error().What();
  auto shipped = fw::db::migrate::ReadDir(test_support::MigrationsDir());
  ASSERT_TRUE(shipped.has_value());
  // With N shipped migrations the two successful runs must leave N rows, not 2N.
  EXPECT_EQ(rows->rows.at(0).Int("n"), static_cast<std::int64_t>(shipped->size()));
  auto lease = db.Acquire();
  ASSERT_TRUE(lease.has_value());
  EXPECT_TRUE(db.ExecuteText(*lease, "DROP DATABASE `" + name + "`").has_value());
}

}  // namespace
