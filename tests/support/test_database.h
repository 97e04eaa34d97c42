// Test databases on the test MariaDB server.
//
// The server is read from the environment: MYSQL_HOST (default 127.0.0.1), MYSQL_PORT (23306),
// MYSQL_USER (app), MYSQL_PASSWORD (apppw). The user needs the right to create and drop
// databases.
#pragma once

#include <string>
#include <vector>

#include "framework/db/db.h"

namespace test_support {

// The server connection without a database selected.
fw::db::Config ServerConfig();
// The schema migrations of the source tree (db/migrations).
std::string MigrationsDir();
// Drops and re-creates database `name`, applies the schema migrations to it (as
// `brimlet migrate` does) and returns its Config. A failure is reported as a test failure.
fw::db::Config FreshDatabase(std::string name);
// Empties the given tables (ids start again at 1).
void Truncate(const fw::db::Config& config, std::vector<std::string> tables);

}  // namespace test_support
