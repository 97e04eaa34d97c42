// The HTTP server: one event loop per core, each reading its own connections, running their
// requests on fibers and writing the answers, with nothing shared between loops on the way;
// an acceptor thread hands new connections to the loop with the fewest. The operations
// endpoints (/livez, /readyz, /metrics, /api.json) answer beside the declared routes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/context.h"
#include "framework/core/error.h"
#include "framework/http/router.h"
#include "framework/http/static_files.h"

namespace fw::http {

struct ServerOptions {
  std::string address = "127.0.0.1:8000";  // host:port; port 0 picks a free one
  // Event loops, each on a thread of its own (0: one per core).
  int loops = 0;
  // Requests running at once on one loop; beyond it HTTP 503 at once.
  int max_in_flight = 256;
  // Requests of one client address running at once on all loops (each holds what it reads and
  // the answer it makes until that is done); beyond it HTTP 503 at once. The addresses of
  // `unlimited_addresses` have no such bound. 0: none.
  int max_in_flight_per_address = 8;
  // Usable stack of each request's fiber.
  std::size_t stack_size = 256 * 1024;
  // Larger bodies are answered HTTP 413 as soon as the excess is known: at the headers when
  // Content-Length announces it, else when a chunked body grows beyond it. No connection ever
  // holds more body bytes than this.
  std::size_t body_limit = 2 * 1024 * 1024;
  int shutdown_grace_s = 10;  // how long Stop() waits for requests in flight
  // After SIGTERM, how long /readyz answers 503 before the stop begins (the command's, Drain).
  int drain_delay_s = 5;
  // After the grace period, how long Stop() still waits for requests running on a fiber (each
  // wait of theirs has its own bound) before the loops stop.
  int stop_timeout_s = 30;
  // The request head: its target at most `url_limit` bytes (414 beyond), each header name or
  // value at most `header_field_limit` bytes and at most `header_fields` of them (431).
  std::size_t url_limit = 8 * 1024;
  std::size_t header_field_limit = 16 * 1024;
  std::size_t header_fields = 100;
  // After a refusal, what the client still sends is read and dropped up to this much, so that
  // the answer is not lost to a reset.
  std::size_t drain_limit = 1024 * 1024;
  // Arrays and objects of a JSON body nested deeper than this answer as a body that cannot be
  // read (validation failure, code 51); the tree is never built for them.
  std::size_t max_json_depth = 64;
  // Open connections at most; beyond it new connections wait in the listen backlog. Start()
  // lowers it to three quarters of the open-file limit when that is smaller.
  std::size_t max_connections = 10000;
  // Open connections of one client address at most; a further one is answered 503 and closed.
  // Start() lowers it to a share of the effective connection limit (below), so that a few addresses
  // cannot take every place. Addresses in `unlimited_addresses` (the balancers in front) have no
  // such bound, nor a share of the bytes below. 0: none.
  std::size_t max_connections_per_address = 256;
  // ... and at most this fraction (1/N) of the effective connection limit.
  std::size_t address_connection_share = 16;
  // At the connection limit, only connections that have waited this long for a request are shut
  // to make room (a client just let in has time to send its request).
  int shed_after_ms = 1500;
  std::vector<std::string> unlimited_addresses;
  // Bytes of requests and answers the server holds: a request's from its first byte until its
  // answer is made (bodies included), an answer's until the client has taken it. A request that
  // would take it beyond this answers 503 and its connection is closed; so does one whose answer
  // would.
  std::size_t queue_bytes_limit = 64 * 1024 * 1024;
  // The bytes of that budget one client address may hold (0: an eighth of queue_bytes_limit);
  // beyond it, as beyond the budget.
  std::size_t queue_bytes_per_address = 0;
  // A connection that has waited this long for (the rest of) a request is closed.
  int read_timeout_ms = 60000;
  // A connection whose client has taken none of its answer for this long is closed (its bytes
  // go back to the budget).
  int write_stall_ms = 5000;
  // The /readyz probe (database and Redis reachable). It runs on a thread of its own every
  // `ready_interval_ms`; /readyz answers from its last result and says "not ready" when no probe
  // has succeeded within `ready_interval_ms + ready_timeout_ms` (a probe that hangs included).
  std::function<bool()> ready;
  int ready_interval_ms = 1000;
  int ready_timeout_ms = 2000;
  // The context every request's chain runs with (for example one that carries the database);
  // unset: a context that carries only the request.
  std::function<fw::Ctx(fw::RequestState&)> context;
  // Further lines of /metrics in the Prometheus text format (the figures of parts above the
  // transport, such as a cache); called on the loop that answers the scrape, so it must read
  // what other loops write without a lock (atomics).
  std::function<std::string()> more_metrics;
  // Folders of static files (the console, the API docs), asked in order before the routes: a
  // GET or HEAD below a mount's prefix is answered by that mount (StaticFiles::Serve).
  StaticMounts static_files;
};

class Server {
 public:
  Server(ServerOptions options, Router router);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the address and serves in the background; returns once listening (or failed).
  fw::Status Start();
  // The bound port (after Start).
  [[nodiscard]] int port() const;
  // From now on /readyz answers 503 "stopping", while every other request is served as before:
  // the first step of a stop, so that the balancer takes this process out of its list before
  // the listener closes (Stop). Any thread; no way back.
  void Drain();
  // Stops accepting, lets requests in flight finish (bounded by the grace setting), then stops
  // the loops. Safe to call more than once.
  void Stop();
  // Blocks until Stop() has finished.
  void Wait();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::http
