/*
 * Gives the database commands their common start: CommandDatabase turns the configuration into
 * settings for one connection, and ReadInSnapshot runs the caller's reads on a lease from a
 * database opened with them.
 */
#include "internal/cmd/command_db.h"

#include <spdlog/spdlog.h>

#include <cstdio>

#include "framework/config/config.h"
#include "framework/log/log.h"
#include "internal/cmd/app.h"

namespace cmd {

std::optional<fw::db::Config> CommandDatabase(const char* command) {
  auto config = fw::config::Config::Load();
  if (!config) {
    std::fprintf(stderr, "%s failed: %s\n", command, config.error().What().c_str());
    return std::nullopt;
  }
  if (auto logged = fw::log::Init(*config); !logged) {
    std::fprintf(stderr, "%s failed: %s\n", command, logged.error().What().c_str());
    return std::nullopt;
  }
  // The logger is up from here, so this failure goes to it; the two before can only use stderr.
  auto db_config = DatabaseConfig(*config);
  if (!db_config) {
    spdlog::error("{} failed: {}", command, db_config.error().What());
    return std::nullopt;
  }
  db_config->pool_size = 1;
  db_config->wait_timeout_ms = 0;
  db_config->read_timeout_s = db_config->write_timeout_s = 86400;
  db_config->max_statement_time_s = 0;
  return *db_config;
}

fw::Status ReadInSnapshot(fw::db::Database& db,
                          const std::function<fw::Status(fw::db::Database::Lease&)>& read) {
  auto held = db.Acquire();
  if (!held) return fw::Fail(held.error());
  fw::db::Database::Lease& lease = *held;
  // Reading every row may take longer than the server's statement limit allows.
  (void)db.ExecuteText(lease, "SET SESSION max_statement_time = 0");
  FW_TRY(db.ExecuteText(lease, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY"));
  // The result is kept and not returned at once, so that ROLLBACK also runs when `read` fails and
  // the lease is not left inside an open snapshot.
  const auto done = read(lease);
  if (auto ended = db.ExecuteText(lease, "ROLLBACK"); !ended) lease.MarkBroken();
  return done;
}

}  // namespace cmd
