// The command "migrate": brimlet migrate [--dir DIR] [--lock-timeout SECONDS]. Applies the
// schema migrations of DIR (default db/migrations) to the database of the configuration, with
// the runner of the data layer (framework/db/migrate.h).
#pragma once

namespace cmd::migrate {

// The prefix of the database server's lock that every run of the command holds.
inline constexpr const char* kLockPrefix = "brimlet.migrate.";

// Reads the database settings from the configuration like the server; answers the process exit
// status.
int Command(int argc, char** argv);

}  // namespace cmd::migrate
