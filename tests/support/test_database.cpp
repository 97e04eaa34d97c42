#include "tests/support/test_database.h"

#include "tests/support/env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace test_support {
namespace {

// Runs `sql` as text on one connection of `db`; failures become test failures.
bool RunText(fw::db::Database& db, const std::string& sql) {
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

// The statements of a schema file: split at ";" ending a line, comment lines dropped.
std::vector<std::string> SplitStatements(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string line;
  std::string current;
  while (std::getline(in, line)) {
    if (line.rfind("--", 0) == 0) continue;
    current += line + "\n";
    const auto end = line.find_last_not_of(" \t\r");
    if (end != std::string::npos && line[end] == ';') {
      out.push_back(current);
      current.clear();
    }
  }
  if (current.find_first_not_of(" \t\r\n") != std::string::npos) out.push_back(current);
  return out;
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

std::string SchemaPath() {
  return std::string(BRIMLET_SOURCE_DIR) + "/db/schema.sql";
}

fw::db::Config FreshDatabase(std::string name) {
  fw::db::Config config = ServerConfig();
  {
    fw::db::Database server(config);
    RunText(server, "DROP DATABASE IF EXISTS `" + name + "`");
    RunText(server,
            "CREATE DATABASE `" + name + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci");
  }
  config.database = std::move(name);
  std::ifstream file(SchemaPath());
  if (!file) {
    ADD_FAILURE() << "cannot read " << SchemaPath();
    return config;
  }
  std::stringstream text;
  text << file.rdbuf();
  fw::db::Database db(config);
  for (const auto& statement : SplitStatements(text.str())) {
    if (!RunText(db, statement)) break;
  }
  return config;
}

void Truncate(const fw::db::Config& config, std::vector<std::string> tables) {
  fw::db::Database db(config);
  for (const auto& table : tables) RunText(db, "TRUNCATE TABLE `" + table + "`");
}

}  // namespace test_support
