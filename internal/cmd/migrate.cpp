// The command "migrate": reads the database settings like the server, then applies the schema
// migrations with the runner of the data layer (framework/db/migrate.h).
#include "internal/cmd/migrate.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/config/config.h"
#include "framework/db/migrate.h"
#include "framework/log/log.h"
#include "internal/cmd/app.h"

namespace cmd::migrate {
namespace {

// The help goes to standard output; on a usage error the reason is written to standard error
// first.
void PrintHelp() {
  std::printf(
      "USAGE\n    brimlet migrate [--dir DIR] [--lock-timeout SECONDS]\n\n"
      "DESCRIPTION\n"
      "    Applies the schema migrations of DIR (default db/migrations) that the database of the\n"
      "    configuration (link default) has not recorded yet, in name order, and records each in\n"
      "    the table schema_migrations. Waits up to SECONDS (default 60) for another migration\n"
      "    of the same database to finish.\n");
}

}  // namespace

// Answers 0 for success or help, 2 for a usage error and 1 when any later step fails. All
// arguments are parsed before the configuration is loaded, so a usage error never reaches the
// database.
int Command(int argc, char** argv) {
  std::string dir = "db/migrations";
  fw::db::migrate::Options options{.lock_prefix = kLockPrefix};
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      PrintHelp();
      return 0;
    }
    // An option in last place has no value and falls through to the unknown-argument branch: a
    // lone "--dir" exits with 2. The word after an option is taken as its value whatever it looks
    // like.
    if ((arg == "--dir" || arg == "--lock-timeout") && i + 1 < argc) {
      const std::string value = argv[++i];
      if (arg == "--dir") {
        dir = value;
        continue;
      }
      char* end = nullptr;
      const long seconds = std::strtol(value.c_str(), &end, 10);
      // strtol stops at the first character it can't use, so "60s" leaves `end` short of the
      // string's end and is refused. An empty string would pass that comparison, hence its own
      // test. Overflow yields LONG_MAX, which the upper bound catches; the range also keeps the
      // cast to int lossless.
      if (end != value.c_str() + value.size() || value.empty() || seconds < 0 || seconds > 86400) {
        std::fprintf(stderr, "--lock-timeout wants whole seconds (0 to 86400), not %s\n\n",
                     value.c_str());
        PrintHelp();
        return 2;
      }
      options.lock_timeout_s = static_cast<int>(seconds);
      continue;
    }
    std::fprintf(stderr, "unknown argument: %s\n\n", arg.c_str());
    PrintHelp();
    return 2;
  }

  auto config = fw::config::Config::Load();
  if (!config) {
    std::fprintf(stderr, "migrate failed: %s\n", config.error().What().c_str());
    return 1;
  }
  // Failures up to here go to standard error because spdlog is configured by this call; later ones
  // go to the log.
  if (auto logged = fw::log::Init(*config); !logged) {
    std::fprintf(stderr, "migrate failed: %s\n", logged.error().What().c_str());
    return 1;
  }
  auto db_config = DatabaseConfig(*config);
  if (!db_config) {
    spdlog::error("migrate failed: {}", db_config.error().What());
    return 1;
  }
  db_config->pool_size = 1;
  // A schema change may take long; the lock wait is bounded by its own timeout.
  db_config->read_timeout_s = 86400;
  db_config->write_timeout_s = 86400;
  db_config->wait_timeout_ms = 0;
  // The directory is read before the database object is made, so an unreadable one ends the run
  // first.
  auto migrations = fw::db::migrate::ReadDir(dir);
  if (!migrations) {
    spdlog::error("migrate failed: {}", migrations.error().What());
    return 1;
  }
  fw::db::Database db(*db_config);
  auto report = fw::db::migrate::Apply(db, *migrations, options);
  if (!report) {
    spdlog::error("migrate failed: {}", report.error().What());
    return 1;
  }
  if (!report->baseline.empty()) {
    spdlog::info("migrate: database {} made before migrations; {} recorded as applied, not run",
                 db_config->database, report->baseline);
  }
  for (const auto& name : report->applied) spdlog::info("migrate: applied {}", name);
  // The first number counts everything read from the directory, the second only this run: 12
  // migrations with 2 new ones log "12 migrations, 2 applied now".
  spdlog::info("migrate: database {} is up to date ({} migrations, {} applied now)",
               db_config->database, migrations->size(), report->applied.size());
  return 0;
}

}  // namespace cmd::migrate
