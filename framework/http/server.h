// The HTTP server: I/O threads that read requests, a bounded worker pool that runs the whole
// middleware chain and the handlers, and the operations endpoints (/livez, /readyz, /metrics,
// /api.json) beside the declared routes.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "framework/core/error.h"
#include "framework/http/router.h"

namespace fw::db {
class Database;
}

namespace fw::http {

struct ServerOptions {
  std::string address = "127.0.0.1:8000";  // host:port; port 0 picks a free one
  int io_threads = 2;
  int workers = 16;        // threads that run the chain (services block on MariaDB, Redis)
  int queue_limit = 1024;  // requests waiting for a worker; beyond it HTTP 503 at once
  std::size_t body_limit = 2 * 1024 * 1024;  // larger bodies are answered HTTP 413
  int shutdown_grace_s = 10;                 // how long Stop() waits for requests in flight
  std::function<bool()> ready;               // the /readyz probe: database and Redis reachable
  fw::db::Database* database = nullptr;      // put into every request's fw::Ctx
};

// Bodies beyond this multiple of `body_limit` are not read to the end: the transport closes the
// connection without an answer (it would otherwise have to buffer any amount of data).
inline constexpr std::size_t kBodyHardCapFactor = 8;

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
  // Stops accepting, lets requests in flight finish (bounded by the grace setting), then stops
  // the threads. Safe to call more than once.
  void Stop();
  // Blocks until Stop() has finished.
  void Wait();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace fw::http
