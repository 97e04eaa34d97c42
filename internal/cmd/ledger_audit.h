// The ledger audit: every balance change is a relative update of `users`.`points` together with
// one `user_points_logs` row in the same unit of work, so for every live reader the balance
// equals the sum of the reader's ledger rows (a reader without rows holds 0). The audit checks
// exactly that, and reports ledger rows whose account is gone (no live `users` row): those are
// removed together with the account, so any left over are a fault as well.
//
// Both reads run in one read-only unit of work with a consistent snapshot, so purchases and
// rewards committed while the audit runs never show as differences.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/core/error.h"
#include "framework/db/database.h"

namespace cmd::ledger_audit {

// A live reader whose balance is not the sum of the ledger.
struct Difference {
  std::int64_t user_id = 0;
  std::string points;      // users.points
  std::string ledger_sum;  // SUM(points_change), "0" without rows
  std::int64_t rows = 0;   // ledger rows of the reader
};

// Ledger rows of an account that has no live users row.
struct Orphan {
  std::int64_t user_id = 0;
  std::string ledger_sum;
  std::int64_t rows = 0;
};

struct Report {
  std::int64_t readers = 0;  // live readers checked
  std::vector<Difference> differences;
  std::vector<Orphan> orphans;
  [[nodiscard]] bool Clean() const { return differences.empty() && orphans.empty(); }
};

fw::Result<Report> Audit(fw::db::Database& db);

// The report as the command prints it: a summary line, then one line per finding.
std::string Describe(const Report& report, const std::string& database);

// The command "ledger-audit": brimlet ledger-audit. Reads the database settings from the
// configuration like the server. Exit status: 0 clean, 1 a difference or an orphan row found,
// 2 a wrong argument, 3 the audit could not run (configuration, database).
int Command(int argc, char** argv);

}  // namespace cmd::ledger_audit
