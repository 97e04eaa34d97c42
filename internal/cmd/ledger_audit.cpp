/*
 * Compares the stored point balances with the sums of the ledger and reports where they part.
 * Command checks the arguments, gets its settings from CommandDatabase, has Audit fill a Report
 * inside one snapshot, and prints the text that Describe makes of it. SQL does the comparing, so
 * just the mismatches travel to the process, and nothing in the database is changed. The report
 * decides the exit status through Clean.
 */
#include "internal/cmd/ledger_audit.h"

#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>

#include "internal/cmd/command_db.h"

namespace cmd::ledger_audit {
namespace {

using fw::db::Database;

// Every live reader whose balance differs from the sum of the ledger rows.
constexpr const char* kDifferences =
    "SELECT u.`id` AS `user_id`, CAST(u.`points` AS CHAR) AS `points`, "
    "CAST(COALESCE(l.`total`, 0) AS CHAR) AS `ledger_sum`, COALESCE(l.`rows`, 0) AS `rows` "
    "FROM `users` u LEFT JOIN (SELECT `user_id`, SUM(`points_change`) AS `total`, "
    "COUNT(*) AS `rows` FROM `user_points_logs` GROUP BY `user_id`) l ON l.`user_id` = u.`id` "
    "WHERE u.`deleted_at` IS NULL AND CAST(u.`points` AS DECIMAL(65, 0)) <> COALESCE(l.`total`, 0) "
    "ORDER BY u.`id`";
// Uses the same live-row condition as kDifferences, so the number of readers in the summary is the
// number of balances compared.
constexpr const char* kReaders = "SELECT COUNT(*) AS `n` FROM `users` WHERE `deleted_at` IS NULL";
// Ledger rows whose account has no live row.
constexpr const char* kOrphans =
    "SELECT l.`user_id` AS `user_id`, CAST(SUM(l.`points_change`) AS CHAR) AS `ledger_sum`, "
    "COUNT(*) AS `rows` FROM `user_points_logs` l "
    "LEFT JOIN `users` u ON u.`id` = l.`user_id` AND u.`deleted_at` IS NULL "
    "WHERE u.`id` IS NULL GROUP BY l.`user_id` ORDER BY l.`user_id`";

void PrintHelp() {
  std::printf(
      "USAGE\n    brimlet ledger-audit\n\n"
      "DESCRIPTION\n"
      "    Checks the points ledger of the database of the configuration (link default): for\n"
      "    every live reader, users.points must equal the sum of points_change of the reader's\n"
      "    user_points_logs rows; ledger rows whose account is gone are reported too. Prints\n"
      "    every difference. Exit status: 0 clean, 1 differences found, 2 wrong arguments,\n"
      "    3 the audit could not run.\n");
}

}  // namespace

// Example for kDifferences: a reader with 50 points and ledger rows +80 and -30 sums to 50 and
// yields no row; a reader with 10 points and no ledger rows is compared with 0 and is reported
// with sum "0" and 0 rows. The first query that fails ends the audit with its error, and the
// partly filled report is dropped.
fw::Result<Report> Audit(Database& db) {
  Report report;
  FW_TRY(ReadInSnapshot(db, [&](Database::Lease& lease) -> fw::Status {
    auto readers = db.ExecuteOn(lease, kReaders);
    if (!readers) return fw::Fail(readers.error());
    report.readers = readers->rows.empty() ? 0 : readers->rows.front().Int("n");
    auto differences = db.ExecuteOn(lease, kDifferences);
    if (!differences) return fw::Fail(differences.error());
    for (const auto& row : differences->rows) {
      // Balance and sum stay text, as the query casts them to CHAR, so a sum beyond 64 bits is
      // shown exactly.
      report.differences.push_back({.user_id = row.Int("user_id"),
                                    .points = row.Text("points"),
                                    .ledger_sum = row.Text("ledger_sum"),
                                    .rows = row.Int("rows")});
    }
    auto orphans = db.ExecuteOn(lease, kOrphans);
    if (!orphans) return fw::Fail(orphans.error());
    for (const auto& row : orphans->rows) {
      report.orphans.push_back({.user_id = row.Int("user_id"),
                                .ledger_sum = row.Text("ledger_sum"),
                                .rows = row.Int("rows")});
    }
    return fw::Ok();
  }));
  return report;
}

std::string Describe(const Report& report, const std::string& database) {
  std::string out = "ledger-audit: database " + database + ": " + std::to_string(report.readers) +
                    " live readers checked, " + std::to_string(report.differences.size()) +
                    " balances differ, " + std::to_string(report.orphans.size()) +
                    " accounts gone with ledger rows left\n";
  for (const auto& d : report.differences) {
    out += "balance differs: user " + std::to_string(d.user_id) + ": points " + d.points +
           ", ledger sum " + d.ledger_sum + " (" + std::to_string(d.rows) + " rows)\n";
  }
  for (const auto& o : report.orphans) {
    out += "account gone: user " + std::to_string(o.user_id) + ": " + std::to_string(o.rows) +
           " ledger rows, sum " + o.ledger_sum + "\n";
  }
  // An orphan alone is enough for FAILED, even when every balance agrees.
  out += report.Clean() ? "ledger-audit: clean\n" : "ledger-audit: FAILED\n";
  return out;
}

// The command takes no operands, so the loop returns at the first argument whatever it is; argv[0]
// is the command's name, since Main passes argv on shifted by one.
int Command(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      PrintHelp();
      return 0;
    }
    std::fprintf(stderr, "unknown argument: %s\n\n", argv[i]);
    PrintHelp();
    return 2;
  }
  // The audit reads every balance in one snapshot: its statements may run for minutes.
  auto db_config = CommandDatabase("ledger-audit");
  // No message here: CommandDatabase has already printed the reason.
  if (!db_config) return 3;
  Database db(*db_config);
  auto report = Audit(db);
  if (!report) {
    spdlog::error("ledger-audit failed: {}", report.error().What());
    return 3;
  }
  const std::string text = Describe(*report, db_config->database);
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
  return report->Clean() ? 0 : 1;
}

}  // namespace cmd::ledger_audit
