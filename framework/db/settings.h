// The database's settings (`database.default.*`): their declarations and the typed Config read
// from them once at start-up.
#pragma once

#include <span>

#include "framework/config/schema.h"
#include "framework/db/database.h"

namespace fw::db {

// Every declared `database.default.*` setting, in the documents' order.
std::span<const config::Setting* const> DatabaseSettings();

// The connection settings of `config`; each loop's share of connections is spread over `loops`
// event loops when `loopPoolSize` does not say it. A value of the wrong type or out of bounds is
// an error naming the key.
Result<Config> ReadDatabaseConfig(const config::Config& config, int loops);

}  // namespace fw::db
