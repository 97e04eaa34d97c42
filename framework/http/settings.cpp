/*
 * Declares the server's settings as a constant table, each with its key, type, fallback text and
 * bounds, and turns a loaded configuration into the ServerOptions that the server runs on.
 * ServerSettings() hands out the table itself, while ReadServerOptions() reads the same entries
 * one after another into the matching option fields. ReadLoops() stands apart because the number
 * of loops may have to come from the machine. The limits read here are the configured ones:
 * Server::Start() still lowers some of them to fit the open-file limit and each other.
 */
#include "framework/http/settings.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace fw::http {

namespace {

using config::Setting;
using config::Type;

// An hour in milliseconds, 3,600,000. The longest bound built from it, 24 * kHour = 86,400,000,
// still fits the int fields that hold milliseconds.
constexpr std::int64_t kHour = 3600 * 1000;

// With port 0 the real port is known only after Start(), from Server::port().
constexpr Setting kAddress{.key = "server.address",
                           .type = Type::kText,
                           .fallback = "127.0.0.1:8000",
                           .description = "host:port to listen on; port 0 picks a free one"};
// Zero is a valid value here and is resolved by ReadLoops(). The count also divides the bytes
// budget: Start() gives each loop chunks of queueBytesLimit / (loops * 8), at most 64 KiB, so 64
// MiB over 1024 loops makes chunks of 8 KiB.
constexpr Setting kLoops{
    .key = "server.loops",
    .type = Type::kWhole,
    .fallback = "0",
    .description = "event loops, each a thread with its own connections; 0: one per core",
    .unit = "loops",
    .min = 0,
    .max = 1024};
// Counted per loop, so the whole process may run loops times this many: 8 loops at 256 make 2048.
constexpr Setting kMaxInFlight{
    .key = "server.maxInFlight",
    .type = Type::kWhole,
    .fallback = "256",
    .description = "requests running at once on one loop; a further one answers 503 at once",
    .unit = "requests",
    .min = 1};
constexpr Setting kMaxInFlightPerAddress{
    .key = "server.maxInFlightPerAddress",
    .type = Type::kWhole,
    .fallback = "8",
    .description =
        "requests of one client address running at once on all loops; a further one "
        "answers 503 at once (rateLimit.trustedProxies are exempt); 0: no bound",
    .unit = "requests",
    .min = 0};
// Also feeds the derived byte share of one client address, which must hold a largest request. By
// default an eighth of 64 MiB (8 MiB) exceeds 2 MiB + 16 KiB + 8 KiB and wins; with a 10 MiB body
// limit the sum would win instead.
constexpr Setting kBodyLimit{
    .key = "server.bodyLimit",
    .type = Type::kSize,
    .fallback = "2MiB",
    .description =
        "largest request body; beyond it 413 (at the headers when Content-Length "
        "announces more)",
    .unit = "B",
    .min = 1};
constexpr Setting kJsonDepthLimit{
    .key = "server.jsonDepthLimit",
    .type = Type::kWhole,
    .fallback = "64",
    .description = "deepest nesting of arrays and objects in a JSON body; deeper: code 51",
    .unit = "levels",
    .min = 1,
    .max = 10000};
// Configure() computes the ceiling as limit / 4 * 3, so an open-file limit of 1024 leaves 768
// connections whatever is set here.
constexpr Setting kMaxConnections{
    .key = "server.maxConnections",
    .type = Type::kWhole,
    .fallback = "10000",
    .description =
        "open connections at most (more wait in the listen backlog); lowered to 3/4 "
        "of the open-file limit",
    .unit = "connections",
    .min = 1};
// The smaller of this and the share below applies. With 10000 connections the share is 10000 / 16
// = 625 and 256 holds; with 768 it is 48 and overrides 256.
constexpr Setting kMaxConnectionsPerAddress{
    .key = "server.maxConnectionsPerAddress",
    .type = Type::kWhole,
    .fallback = "256",
    .description =
        "open connections of one client address, at most 1/server.addressShare of "
        "the connection limit; a further one answers 503 and is closed "
        "(rateLimit.trustedProxies are exempt); 0: no bound",
    .unit = "connections",
    .min = 0};
// It is a divisor, hence the minimum of 1, which lets one address take up to the whole limit. A
// share larger than the connection limit divides to 0, which Configure() raises to one connection.
constexpr Setting kAddressShare{
    .key = "server.addressShare",
    .type = Type::kWhole,
    .fallback = "16",
    .description = "one client address holds at most this fraction (1/N) of the connection limit",
    .unit = "N",
    .min = 1,
    .max = 1000000};
constexpr Setting kShedAfter{
    .key = "server.shedAfter",
    .type = Type::kDuration,
    .fallback = "1500ms",
    .description =
        "at the connection limit, connections that have waited this long for a request "
        "are closed to make room for new ones",
    .unit = "ms",
    .min = 0,
    .max = kHour};
constexpr Setting kReadTimeout{
    .key = "server.readTimeoutMs",
    .type = Type::kDuration,
    .fallback = "60s",
    .description = "a connection that waited this long for (the rest of) a request is closed",
    .unit = "ms",
    .min = 1,
    .max = 24 * kHour};
constexpr Setting kWriteStall{
    .key = "server.writeStallMs",
    .type = Type::kDuration,
    .fallback = "5s",
    .description = "a connection whose client took nothing of its answer this long is closed",
    .unit = "ms",
    .min = 1,
    .max = kHour};
constexpr Setting kQueueBytesLimit{
    .key = "server.queueBytesLimit",
    .type = Type::kSize,
    .fallback = "64MiB",
    .description =
        "bytes of requests held (from each request's first byte until its answer is "
        "made) and of answers until the client took them; beyond it 503 and close",
    .unit = "B",
    .min = 1};
// The floor of one largest request applies only to the derived share. A value above 0 is taken as
// given, and either one is capped at server.queueBytesLimit.
constexpr Setting kQueueBytesPerAddress{
    .key = "server.queueBytesPerAddress",
    .type = Type::kSize,
    .fallback = "0",
    .description =
        "the bytes of that budget one client address may hold; 0: an eighth of "
        "server.queueBytesLimit, at least one largest request",
    .unit = "B",
    .min = 0};
constexpr Setting kUrlLimit{.key = "server.urlLimit",
                            .type = Type::kSize,
                            .fallback = "8KiB",
                            .description = "longest request target; beyond it 414",
                            .unit = "B",
                            .min = 64,
                            .max = 1024 * 1024};
constexpr Setting kHeaderFieldLimit{.key = "server.headerFieldLimit",
                                    .type = Type::kSize,
                                    .fallback = "16KiB",
                                    .description = "longest header name or value; beyond it 431",
                                    .unit = "B",
                                    .min = 64,
                                    .max = 1024 * 1024};
constexpr Setting kHeaderFields{.key = "server.headerFields",
                                .type = Type::kWhole,
                                .fallback = "100",
                                .description = "header fields of one request; beyond them 431",
                                .unit = "fields",
                                .min = 1,
                                .max = 10000};
constexpr Setting kDrainLimit{
    .key = "server.drainLimit",
    .type = Type::kSize,
    .fallback = "1MiB",
    .description =
        "after a refusal, what the client still sends is read and dropped up to this "
        "much, so that the answer is not lost to a reset",
    .unit = "B",
    .min = 0};
// The minimum matches ProbeReadiness(), which never sleeps less than 10 ms between probes.
constexpr Setting kReadyInterval{
    .key = "server.readyInterval",
    .type = Type::kDuration,
    .fallback = "1s",
    .description = "time between readiness probes (database and Redis) in the background",
    .unit = "ms",
    .min = 10,
    .max = kHour};
// The interval is slept after a probe ends, so results arrive one interval plus the probe's own
// running time apart. This margin has to cover that running time, or readiness lapses between two
// good probes.
constexpr Setting kReadyTimeout{
    .key = "server.readyTimeout",
    .type = Type::kDuration,
    .fallback = "2s",
    .description =
        "how long a good probe result stays valid beyond the interval; /readyz "
        "answers 503 once the last good result is older (a hung probe too)",
    .unit = "ms",
    .min = 0,
    .max = kHour};
// Neither Drain() nor Stop() waits for this; the caller calls Drain(), lets the delay pass and
// then calls Stop().
constexpr Setting kDrainDelay{
    .key = "server.drainDelay",
    .type = Type::kDuration,
    .fallback = "5s",
    .description =
        "after SIGTERM, how long /readyz answers 503 while every request is still "
        "served, before the listener closes; 0: none",
    .unit = "s",
    .min = 0,
    .max = kHour};
constexpr Setting kShutdownGrace{
    .key = "server.shutdownGrace",
    .type = Type::kDuration,
    .fallback = "10s",
    .description = "how long requests in flight may take to finish once the server stops",
    .unit = "s",
    .min = 0,
    .max = kHour};
// Stop() waits for the grace and then for this, so the defaults allow 10 + 30 = 40 seconds, after
// 5 of drain delay. Whatever supervises the process should allow more than the sum before killing
// it.
constexpr Setting kStopTimeout{
    .key = "server.stopTimeout",
    .type = Type::kDuration,
    .fallback = "30s",
    .description =
        "after the grace, how long a stop still waits for requests running on a "
        "fiber (each wait of theirs has its own bound) before the loops end",
    .unit = "s",
    .min = 0,
    .max = kHour};

// A new setting needs an entry here as well as a read in ReadServerOptions(); nothing ties the two
// lists together.
constexpr const Setting* kAll[] = {&kAddress,         &kLoops,
                                   &kMaxInFlight,     &kMaxInFlightPerAddress,
                                   &kBodyLimit,       &kJsonDepthLimit,
                                   &kMaxConnections,  &kMaxConnectionsPerAddress,
                                   &kAddressShare,    &kShedAfter,
                                   &kReadTimeout,     &kWriteStall,
                                   &kQueueBytesLimit, &kQueueBytesPerAddress,
                                   &kUrlLimit,        &kHeaderFieldLimit,
                                   &kHeaderFields,    &kDrainLimit,
                                   &kReadyInterval,   &kReadyTimeout,
                                   &kDrainDelay,      &kShutdownGrace,
                                   &kStopTimeout};

}  // namespace

// The span views a static array, so it stays valid for the life of the program.
std::span<const config::Setting* const> ServerSettings() {
  return kAll;
}

// Resolves 0 to the core count, so callers get the number of loops that will really run.
Result<int> ReadLoops(const config::Config& config) {
  auto loops = config::ReadWhole(config, kLoops);
  if (!loops) return Fail(loops.error());
  if (*loops > 0) return static_cast<int>(*loops);
  // hardware_concurrency() may return 0 when the count is unknown; the server still needs one
  // loop.
  return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

// Fields without a setting here keep their defaults: the fiber stack size, unlimited_addresses,
// the callbacks and the static mounts are left for the caller to fill in.
Result<ServerOptions> ReadServerOptions(const config::Config& config) {
  using config::Into;
  using config::IntoMillis;
  using config::IntoSeconds;
  using config::ReadDuration;
  using config::ReadSize;
  using config::ReadWhole;
  ServerOptions options;
  FW_TRY(Into(options.address, config::ReadText(config, kAddress)));
  FW_TRY(Into(options.loops, ReadLoops(config)));
  FW_TRY(Into(options.max_in_flight, ReadWhole(config, kMaxInFlight)));
  FW_TRY(Into(options.max_in_flight_per_address, ReadWhole(config, kMaxInFlightPerAddress)));
  FW_TRY(Into(options.body_limit, ReadSize(config, kBodyLimit)));
  FW_TRY(Into(options.max_json_depth, ReadWhole(config, kJsonDepthLimit)));
  FW_TRY(Into(options.max_connections, ReadWhole(config, kMaxConnections)));
  FW_TRY(Into(options.max_connections_per_address, ReadWhole(config, kMaxConnectionsPerAddress)));
  FW_TRY(Into(options.address_connection_share, ReadWhole(config, kAddressShare)));
  // The target fields are plain ints, so the compiler cannot catch a wrong unit: the helper must
  // match the field's suffix, IntoMillis for _ms and IntoSeconds for _s.
  FW_TRY(IntoMillis(options.shed_after_ms, ReadDuration(config, kShedAfter)));
  FW_TRY(IntoMillis(options.read_timeout_ms, ReadDuration(config, kReadTimeout)));
  FW_TRY(IntoMillis(options.write_stall_ms, ReadDuration(config, kWriteStall)));
  FW_TRY(Into(options.queue_bytes_limit, ReadSize(config, kQueueBytesLimit)));
  FW_TRY(Into(options.queue_bytes_per_address, ReadSize(config, kQueueBytesPerAddress)));
  FW_TRY(Into(options.url_limit, ReadSize(config, kUrlLimit)));
  FW_TRY(Into(options.header_field_limit, ReadSize(config, kHeaderFieldLimit)));
  FW_TRY(Into(options.header_fields, ReadWhole(config, kHeaderFields)));
  FW_TRY(Into(options.drain_limit, ReadSize(config, kDrainLimit)));
  FW_TRY(IntoMillis(options.ready_interval_ms, ReadDuration(config, kReadyInterval)));
  FW_TRY(IntoMillis(options.ready_timeout_ms, ReadDuration(config, kReadyTimeout)));
  // From here on the fields count whole seconds: "5s" must arrive as 5, since Stop() passes such
  // values to std::chrono::seconds and 5000 would mean over 83 minutes.
  FW_TRY(IntoSeconds(options.drain_delay_s, ReadDuration(config, kDrainDelay)));
  FW_TRY(IntoSeconds(options.shutdown_grace_s, ReadDuration(config, kShutdownGrace)));
  FW_TRY(IntoSeconds(options.stop_timeout_s, ReadDuration(config, kStopTimeout)));
  return options;
}

}  // namespace fw::http
