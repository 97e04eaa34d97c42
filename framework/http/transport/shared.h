// What every event loop of the server shares: the options and routes, read-only after Start,
// and the atomics of the whole process (open connections, the bytes budget, readiness, stop).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "framework/http/router.h"
#include "framework/http/server.h"
#include "framework/http/transport/http1.h"
#include "framework/http/transport/limits.h"

namespace fw::http::transport {

using Clock = std::chrono::steady_clock;

// Buffers at least this large count as large: once their memory is freed, it is handed back to
// the system (LoopServer::TrimMemory).
inline constexpr std::size_t kTrimThreshold = 256 * 1024;
// A finished answer's buffers are kept for the next one up to these capacities; larger ones are
// freed.
inline constexpr std::size_t kKeptHeadCapacity = 4096;
inline constexpr std::size_t kKeptBodyCapacity = 64 * 1024;
// Finished fibers and request buffers a loop keeps once it hands memory back
// (LoopServer::TrimMemory).
inline constexpr std::size_t kKeptAfterTrim = 4;
// Bytes read from a socket at once (into the loop's own buffer).
inline constexpr std::size_t kReadChunk = 64 * 1024;
// How often each loop sweeps its connections for the read timeout and the write stall.
inline constexpr auto kSweepPeriod = std::chrono::milliseconds(200);

struct Shared {
  Shared(ServerOptions opts, Router r);

  // Whether /readyz says ready: not draining, and the last probe succeeded recently enough.
  [[nodiscard]] bool Ready() const;
  [[nodiscard]] const char* ReadyText(bool ready) const;

  ServerOptions options;
  Router router;
  RequestBounds request_bounds;
  std::string openapi;
  std::string id_prefix;
  std::size_t max_connections = 0;  // the effective limit (after the open-file limit)

  std::atomic<bool> stopping{false};
  // Drain before stop: /readyz answers 503 while every request is still served, so the
  // balancer takes the process out before its listener closes.
  std::atomic<bool> draining{false};
  std::atomic<std::size_t> open{0};  // open connections of every loop
  SharedBudget budget;
  std::atomic<bool> ready_ok{false};
  std::atomic<std::int64_t> ready_at{0};
  std::atomic<std::int64_t> trimmed_at{0};  // when freed memory was last handed back (steady)
  Addresses addresses;
};

}  // namespace fw::http::transport
