/*
 * Declares the database settings as constants, each with its key, type, fallback and bounds, and
 * turns a loaded configuration into the typed database Config. The table of pointers serves
 * listing only: DatabaseSettings hands it out, while ReadDatabaseConfig names each constant
 * itself. A new setting therefore has to be added in three places: its constant, the table and the
 * reading function. Reading stops at the first setting that fails, so a caller gets either a
 * complete Config or an error.
 */
#include "framework/db/settings.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace fw::db {

namespace {

using config::Setting;
using config::Type;

// In milliseconds (3,600,000), as are the min and max of every duration below, whatever its `unit`
// says: a setting with unit "s" and min 1000 starts at one second.
constexpr std::int64_t kHour = 3600 * 1000;
// ReadDatabaseConfig compares against these spellings again. A mode added here but not there would
// be accepted and then act as "off".
constexpr std::array<std::string_view, 3> kCausalModes = {"off", "signedIn", "all"};

constexpr Setting kHost{.key = "database.default.host",
                        .type = Type::kText,
                        .fallback = "127.0.0.1",
                        .description = "the MariaDB server"};
constexpr Setting kPort{.key = "database.default.port",
                        .type = Type::kWhole,
                        .fallback = "3306",
                        .description = "its port",
                        .min = 1,
                        .max = 65535};
constexpr Setting kUser{.key = "database.default.user",
                        .type = Type::kText,
                        .description = "the account the server signs in with",
                        .required = true};
// Neither required nor given a fallback, unlike the user and the database name, which must be set.
constexpr Setting kPassword{.key = "database.default.password",
                            .type = Type::kText,
                            .description = "its password",
                            .secret = true};
constexpr Setting kName{.key = "database.default.name",
                        .type = Type::kText,
                        .description = "the database (schema)",
                        .required = true};
// Used twice: kept whole for the plain threads and also divided among the loops. The total can
// thus exceed it: 64 with 8 loops gives 64 plus 8 for each loop, 128 in all.
constexpr Setting kPoolSize{
    .key = "database.default.poolSize",
    .type = Type::kWhole,
    .fallback = "64",
    .description =
        "connections of the threads outside the event loops (start-up, the readiness "
        "probe), and spread over the loops (each poolSize / loops, at least 2)",
    .unit = "connections",
    .min = 1,
    .max = 10000};
// 0 is a marker, not a size: ReadDatabaseConfig replaces it with a share of poolSize. An explicit
// 1 is taken as it is, since the minimum of two applies only to the derived share.
constexpr Setting kLoopPoolSize{
    .key = "database.default.loopPoolSize",
    .type = Type::kWhole,
    .fallback = "0",
    .description = "connections of each event loop instead; 0: from poolSize as above",
    .unit = "connections",
    .min = 0,
    .max = 10000};
// The one key here outside `database.default.`. Its minimum is 1, so the wait for a connection
// cannot be switched off or made endless with 0.
constexpr Setting kAcquireTimeout{
    .key = "server.queueTimeoutMs",
    .type = Type::kDuration,
    .fallback = "5s",
    .description =
        "how long a request waits for a database connection of its loop when all are "
        "taken; then 503",
    .unit = "ms",
    .min = 1,
    .max = kHour};
constexpr Setting kConnectTimeout{.key = "database.default.connectTimeout",
                                  .type = Type::kDuration,
                                  .fallback = "5s",
                                  .description = "bound of opening one connection",
                                  .unit = "s",
                                  .min = 1000,
                                  .max = kHour};
// With the fallbacks, a request's 5 s budget (waitTimeoutMs) runs out well before this bound. It
// matters for work outside a request, or when that budget is 0.
constexpr Setting kReadTimeout{
    .key = "database.default.readTimeout",
    .type = Type::kDuration,
    .fallback = "30s",
    .description = "the driver's bound of one read from the server (a statement's answer)",
    .unit = "s",
    .min = 1000,
    .max = kHour};
constexpr Setting kWriteTimeout{.key = "database.default.writeTimeout",
                                .type = Type::kDuration,
                                .fallback = "30s",
                                .description = "the driver's bound of one write to the server",
                                .unit = "s",
                                .min = 1000,
                                .max = kHour};
// One budget shared by all of a request's waits, not a bound of each: after 1200 ms spent in
// earlier statements, 5000 leaves the next one 3800 ms. DatabaseTime in transaction.cpp keeps the
// account, and sets no deadline for 0.
constexpr Setting kWaitTimeout{
    .key = "database.default.waitTimeoutMs",
    .type = Type::kDuration,
    .fallback = "5s",
    .description =
        "bound of a request's whole time in the database (every wait for a connection "
        "and for the server, of all its statements together); then the statement fails "
        "and the connection is closed; 0: readTimeout / writeTimeout only",
    .unit = "ms",
    .min = 0,
    .max = kHour};
constexpr Setting kMaxStatementTime{
    .key = "database.default.maxStatementTime",
    .type = Type::kDuration,
    .fallback = "5s",
    .description =
        "how long one statement may run on the server (the server stops it); 0: no "
        "limit",
    .unit = "s",
    .min = 0,
    .max = kHour};
constexpr Setting kIdleCheck{
    .key = "database.default.idleCheckMs",
    .type = Type::kDuration,
    .fallback = "1s",
    .description =
        "a connection of the plain threads idle longer than this is checked before "
        "reuse",
    .unit = "ms",
    .min = 0,
    .max = kHour};
// Counts per connection, so the server's load grows with the pools: 64 connections with full
// caches of 512 hold 32,768 prepared statements.
constexpr Setting kStatementCache{
    .key = "database.default.statementCache",
    .type = Type::kWhole,
    .fallback = "512",
    .description = "prepared statements kept per connection (the least recently used go)",
    .unit = "statements",
    .min = 1,
    .max = 100000};
// Counts reruns, not runs: 3 allows four runs in all. RunTransaction pauses at random before each
// rerun, at most 5, 10 and 20 ms for these three. Only the outermost unit runs again; a nested one
// passes the conflict up.
constexpr Setting kTransactionRetries{
    .key = "database.default.transactionRetries",
    .type = Type::kWhole,
    .fallback = "3",
    .description =
        "times a unit of work runs again after a deadlock or lost certification (1213) "
        "or a lock wait timeout (1205); 0: never",
    .unit = "runs",
    .min = 0,
    .max = 100};
constexpr Setting kCausalReads{
    .key = "database.default.causalReads",
    .type = Type::kChoice,
    .fallback = "off",
    .description =
        "Galera: reads that wait for the writes committed before them on any node: "
        "none, those of signed-in callers (and the catalogue cache's own), all",
    .choices = kCausalModes};

// The order is the one callers of DatabaseSettings see. A constant left out here would still be
// read, but not listed.
constexpr const Setting* kAll[] = {&kHost,
                                   &kPort,
                                   &kUser,
                                   &kPassword,
                                   &kName,
                                   &kPoolSize,
                                   &kLoopPoolSize,
                                   &kAcquireTimeout,
                                   &kConnectTimeout,
                                   &kReadTimeout,
                                   &kWriteTimeout,
                                   &kWaitTimeout,
                                   &kMaxStatementTime,
                                   &kIdleCheck,
                                   &kStatementCache,
                                   &kTransactionRetries,
                                   &kCausalReads};

}  // namespace

// The span views a constant array of static storage, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const config::Setting* const> DatabaseSettings() {
  return kAll;
}

Result<Config> ReadDatabaseConfig(const config::Config& config, int loops) {
  using config::Into;
  using config::IntoMillis;
  using config::IntoSeconds;
  using config::ReadDuration;
  using config::ReadText;
  using config::ReadWhole;
  Config db;
  FW_TRY(Into(db.host, ReadText(config, kHost)));
  FW_TRY(Into(db.port, ReadWhole(config, kPort)));
  FW_TRY(Into(db.user, ReadText(config, kUser)));
  FW_TRY(Into(db.password, ReadText(config, kPassword)));
  FW_TRY(Into(db.database, ReadText(config, kName)));
  FW_TRY(Into(db.pool_size, ReadWhole(config, kPoolSize)));
  // Each event loop's share: `loopPoolSize`, else poolSize spread over the loops (two at
  // least, so one unit of work never starves its loop's other requests).
  FW_TRY(Into(db.loop_pool_size, ReadWhole(config, kLoopPoolSize)));
  // A loop count of zero or less counts as one, which keeps the division below defined.
  loops = std::max(loops, 1);
  // Rounds up, so the shares together never fall short of poolSize but may exceed it: 10 over 4
  // loops is (10 + 3) / 4 = 3 each, 12 in all. With 1 over 8 loops the quotient is 1 and the
  // minimum makes it 2.
  if (db.loop_pool_size <= 0) db.loop_pool_size = std::max(2, (db.pool_size + loops - 1) / loops);
  // The helper has to match the suffix of the field: IntoMillis for `_ms`, IntoSeconds for `_s`.
  // Mixing them up would still look right here but be off by a factor of 1000.
  FW_TRY(IntoMillis(db.acquire_timeout_ms, ReadDuration(config, kAcquireTimeout)));
  FW_TRY(IntoMillis(db.wait_timeout_ms, ReadDuration(config, kWaitTimeout)));
  FW_TRY(IntoSeconds(db.connect_timeout_s, ReadDuration(config, kConnectTimeout)));
  FW_TRY(IntoSeconds(db.read_timeout_s, ReadDuration(config, kReadTimeout)));
  FW_TRY(IntoSeconds(db.write_timeout_s, ReadDuration(config, kWriteTimeout)));
  FW_TRY(IntoSeconds(db.max_statement_time_s, ReadDuration(config, kMaxStatementTime)));
  FW_TRY(IntoMillis(db.idle_check_ms, ReadDuration(config, kIdleCheck)));
  FW_TRY(Into(db.statement_cache, ReadWhole(config, kStatementCache)));
  FW_TRY(Into(db.transaction_retries, ReadWhole(config, kTransactionRetries)));
  // Read into a local first, because the text has to be mapped to an enum value; the last branch
  // takes "off" and whatever else is not matched.
  auto causal = ReadText(config, kCausalReads);
  if (!causal) return Fail(causal.error());
  db.causal_reads = *causal == "all"        ? CausalReads::kAll
                    : *causal == "signedIn" ? CausalReads::kSignedIn
                                            : CausalReads::kOff;
  return db;
}

}  // namespace fw::db
