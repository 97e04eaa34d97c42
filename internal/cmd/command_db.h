// What the commands that read the database for an operator (`brimlet ledger-audit`, `brimlet
// recount`) start from.
#pragma once

#include <functional>
#include <optional>

#include "framework/db/database.h"

namespace cmd {

// The configuration read (APP_CONFIG, the APP_* overrides), the logger set up, and the settings
// of the database link `default` for one connection whose statements may run for minutes (no
// wait bound, no statement time limit, the driver's timeouts a day). A failure is printed as
// "<command> failed: ..." and answers nullopt.
std::optional<fw::db::Config> CommandDatabase(const char* command);

// Runs `read` on one connection of `db` inside one consistent, read-only snapshot (no statement
// time limit on the session), then ends the snapshot; a connection that cannot end it is not
// reused. The first failure, of the snapshot or of `read`, is the answer.
fw::Status ReadInSnapshot(fw::db::Database& db,
                          const std::function<fw::Status(fw::db::Database::Lease&)>& read);

}  // namespace cmd
