// What the commands that read the database for an operator (`brimlet ledger-audit`, `brimlet
// recount`) start from.
#pragma once

#include <optional>

#include "framework/db/database.h"

namespace cmd {

// The configuration read (APP_CONFIG, the APP_* overrides), the logger set up, and the settings
// of the database link `default` for one connection whose statements may run for minutes (no
// wait bound, no statement time limit, the driver's timeouts a day). A failure is printed as
// "<command> failed: ..." and answers nullopt.
std::optional<fw::db::Config> CommandDatabase(const char* command);

}  // namespace cmd
