// The server: HTTP/1.1 on per-core event loops (transport/).
//
// An acceptor thread accepts connections and hands each to the loop that has the fewest
// (transport/listener); from then on the connection belongs to that loop alone
// (transport/loop_server, transport/connection). The loop reads it (epoll, edge-triggered),
// parses each request with http_parser as its bytes arrive, checking every bound on the way
// (transport/http1), runs the request's whole chain on a fiber of its own
// (transport/dispatcher) and writes the answer. A request that waits for the database, Redis or
// a password hash parks its fiber; the loop goes on with its other connections meanwhile. The
// request path takes no lock shared with another loop: each loop has its own connections to the
// database and Redis, its own counters, its own share of the bytes budget and its own buffer of
// log lines; what the loops share are atomics.
//
// Bounds (ServerOptions): a body over `body_limit` is answered 413 as soon as it is known to be
// too large; bytes held for requests count against `queue_bytes_limit` from their first byte,
// and those of answers until the client took them, each client address within its share; open
// connections count against `max_connections` and, per client address, against
// `max_connections_per_address`; requests running on one loop against `max_in_flight`. The
// framing of every request is checked strictly (framing.h).
#include "framework/http/server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include "framework/http/transport/dispatcher.h"
#include "framework/http/transport/listener.h"
#include "framework/http/transport/loop_server.h"
#include "framework/http/transport/shared.h"

namespace fw::http {

using transport::Clock;
using transport::LoopServer;

struct Server::Impl {
  Impl(ServerOptions options, Router router)
      : shared(std::move(options), std::move(router)),
        dispatcher(shared, [this] { return RenderMetrics(); }),
        acceptor(shared, loops,
                 [this](std::chrono::milliseconds period) { return Sleep(period); }) {}

  // Waits `period`; false when the server stops meanwhile.
  bool Sleep(std::chrono::milliseconds period) {
    std::unique_lock lock(watch_mutex);
    return !watch_wake.wait_for(lock, period, [this] { return shared.stopping.load(); });
  }
  std::string RenderMetrics() const {
    std::vector<const Metrics*> sets{&acceptor.metrics()};
    for (const auto& loop : loops) sets.push_back(&loop->metrics);
    std::string text = Metrics::Render(sets);
    text += fmt::format(
        "# HELP brimlet_ready 1 while /readyz answers 200; 0 when it answers 503 (a probe of the "
        "database or Redis failed, or the drain after SIGTERM).\n"
        "# TYPE brimlet_ready gauge\nbrimlet_ready {}\n"
        "# HELP brimlet_connections Open client connections.\n"
        "# TYPE brimlet_connections gauge\nbrimlet_connections {}\n",
        shared.Ready() ? 1 : 0, shared.open.load(std::memory_order_relaxed));
    if (shared.options.more_metrics) text += shared.options.more_metrics();
    return text;
  }
  void ProbeReadiness() {
    do {
      const bool ok = shared.options.ready();
      shared.ready_ok.store(ok);
      shared.ready_at.store(
          std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
              .count());
    } while (Sleep(std::chrono::milliseconds(std::max(shared.options.ready_interval_ms, 10))));
  }
  // Sets the effective bounds of connections and bytes from the options and the open-file limit.
  void Configure();
  // Waits until `done` holds or `bound` has passed.
  template <class Done>
  static void WaitUntil(Done done, Clock::duration bound) {
    const auto end = Clock::now() + bound;
    while (!done() && Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  transport::Shared shared;
  std::vector<std::unique_ptr<LoopServer>> loops;
  transport::Dispatcher dispatcher;
  transport::Acceptor acceptor;
  int listen_fd = -1;
  std::atomic<int> port{0};

  std::mutex stop_mutex;
  std::condition_variable stopped_cv;
  bool started = false;
  bool stopped = false;

  std::mutex watch_mutex;
  std::condition_variable watch_wake;
  std::thread accept_thread;
  std::thread ready_thread;
};

Server::Server(ServerOptions options, Router router)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(router))) {}

Server::~Server() {
  Stop();
}

int Server::port() const {
  return impl_->port.load();
}

void Server::Impl::Configure() {
  const ServerOptions& options = shared.options;
  // The connection limit stays well below the open-file limit: the pools, the log and the
  // listening socket need descriptors too.
  rlimit files{};
  shared.max_connections = std::max<std::size_t>(options.max_connections, 1);
  if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
    const auto allowed = static_cast<std::size_t>(files.rlim_cur / 4 * 3);
    if (allowed < shared.max_connections) {
      spdlog::warn("server.maxConnections {} lowered to {} (open-file limit {})",
                   shared.max_connections, std::max<std::size_t>(allowed, 1),
                   static_cast<std::uint64_t>(files.rlim_cur));
      shared.max_connections = std::max<std::size_t>(allowed, 1);
    }
  }
  // One address may hold at most a share of the places (a sixteenth by default), so that a
  // fresh client always finds one while a dozen addresses hold all they may.
  std::size_t per_address = options.max_connections_per_address;
  if (per_address > 0) {
    per_address = std::max<std::size_t>(
        1, std::min(per_address, shared.max_connections /
                                     std::max<std::size_t>(options.address_connection_share, 1)));
  }
  // An address's share of the bytes budget holds at least one request of the largest body.
  std::size_t bytes_per_address =
      options.queue_bytes_per_address > 0
          ? options.queue_bytes_per_address
          : std::max(options.queue_bytes_limit / 8,
                     options.body_limit + options.header_field_limit + options.url_limit);
  bytes_per_address = std::min(bytes_per_address, options.queue_bytes_limit);
  shared.addresses.Configure(
      per_address, bytes_per_address,
      static_cast<std::size_t>(std::max(options.max_in_flight_per_address, 0)),
      options.unlimited_addresses);
  shared.budget.limit = options.queue_bytes_limit;
}

fw::Status Server::Start() {
  Impl& impl = *impl_;
  {
    std::lock_guard lock(impl.stop_mutex);
    if (impl.started) return Fail(Error::Internal("the http server is already started"));
    impl.started = true;
  }
  transport::Shared& shared = impl.shared;
  const ServerOptions& options = shared.options;
  impl.Configure();

  int port = 0;
  auto listening = transport::Listen(options.address, port);
  if (!listening) {
    std::lock_guard lock(impl.stop_mutex);
    impl.stopped = true;
    impl.stopped_cv.notify_all();
    return Fail(listening.error());
  }
  impl.listen_fd = *listening;
  impl.port.store(port);

  int loops = options.loops;
  if (loops <= 0) loops = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  // Each loop's share of the bytes budget is taken in chunks small enough that the budget still
  // holds when every loop holds one chunk more than it needs.
  shared.budget.chunk = std::clamp<std::size_t>(
      options.queue_bytes_limit / (static_cast<std::size_t>(loops) * 8), 1, 64 * 1024);
  for (int i = 0; i < loops; ++i) {
    impl.loops.push_back(std::make_unique<LoopServer>(shared, impl.dispatcher, i));
    if (!impl.loops.back()->loop.ok()) {
      impl.loops.clear();
      ::close(impl.listen_fd);
      impl.listen_fd = -1;
      return Fail(Error::Internal("http server: cannot make an event loop"));
    }
  }
  for (auto& loop : impl.loops) {
    LoopServer* server = loop.get();
    server->thread = std::thread([server] { server->Run(); });
  }
  if (options.ready) impl.ready_thread = std::thread([&impl] { impl.ProbeReadiness(); });
  impl.accept_thread = std::thread([&impl] { impl.acceptor.Run(impl.listen_fd); });
  return Ok();
}

void Server::Drain() {
  impl_->shared.draining.store(true);
}

void Server::Stop() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  if (!impl.started || impl.stopped) return;
  {
    std::lock_guard watch(impl.watch_mutex);
    impl.shared.stopping.store(true);
  }
  impl.watch_wake.notify_all();
  // 1. No new connections.
  if (impl.accept_thread.joinable()) impl.accept_thread.join();
  if (impl.listen_fd >= 0) ::close(impl.listen_fd);
  impl.listen_fd = -1;
  // 2. Idle connections close; requests in flight finish and their answers are written, within
  // the grace period.
  const auto begin_stop = [&impl](bool force) {
    for (auto& loop : impl.loops) {
      LoopServer* server = loop.get();
      server->loop.Post([server, force] { server->BeginStop(force); });
    }
  };
  begin_stop(false);
  Impl::WaitUntil(
      [&impl] {
        return std::all_of(impl.loops.begin(), impl.loops.end(), [](const auto& loop) {
          return loop->connections.load() == 0 && loop->running.load() == 0;
        });
      },
      std::chrono::seconds(impl.shared.options.shutdown_grace_s));
  // 3. What is left is closed; a request still running ends within its own bounds (every wait
  // on the database and Redis has one), or within the stop timeout, before its loop stops.
  begin_stop(true);
  Impl::WaitUntil(
      [&impl] {
        return std::all_of(impl.loops.begin(), impl.loops.end(),
                           [](const auto& loop) { return loop->running.load() == 0; });
      },
      std::chrono::seconds(impl.shared.options.stop_timeout_s));
  for (auto& loop : impl.loops) loop->loop.Stop();
  for (auto& loop : impl.loops) {
    if (loop->thread.joinable()) loop->thread.join();
  }
  impl.loops.clear();
  if (impl.ready_thread.joinable()) impl.ready_thread.join();
  impl.stopped = true;
  impl.stopped_cv.notify_all();
}

void Server::Wait() {
  Impl& impl = *impl_;
  std::unique_lock lock(impl.stop_mutex);
  impl.stopped_cv.wait(lock, [&impl] { return !impl.started || impl.stopped; });
}

}  // namespace fw::http
